/*
 * 372-KMX advanced page: reads and writes single registers by hand, shows a
 * page of registers in a grid, saves the whole register store to a data
 * snapshot and loads one back (offline mode), and saves the settings of a
 * whole stack to a stack configuration file and writes one back.
 *
 * The snapshot and stored-page parts also serve the 372-WQN2 engineering
 * page: they take the board type ("KMX", "WQN2") and derive the snapshot
 * title from it, so nothing there assumes a 372-KMX stack.
 *
 * Loaded after qtcomms.js, misc.js, enumerations.js and the card constant
 * tables (TL, NP, WTL enumerations). Everything that decides something
 * (file texts, checks, the data string, the checksum, the command lists)
 * is a pure top-level function; nothing here touches the document while the
 * script loads. Files are user input: their text is only ever shown as text.
 */

/* ---- Constant table ------------------------------------------------------------------------------ */

var ADVANCED_SOFTWARE_VERSION = "A2";
var STACK_CONFIG_FILE_TYPE = "Stack Configuration";
var SNAPSHOT_FILE_TYPE_PREFIX = "Data Snapshot: ";

var ADV_READ_TIMEOUT_MS = 5000;
var ADV_WRITE_TIMEOUT_MS = 5000;
var ADV_READBACK_DELAY_MS = 1500;
var ADV_READBACK_TIMEOUT_MS = 1000;
var ADV_FILE_READ_TIMEOUT_MS = 5000;
var ADV_COMMAND_DELAY_MS = 1000;
var ADV_COMMAND_TIMEOUT_MS = 5000;
var ADV_CELL_ANIMATION_MS = 1000;

var ADV_SAVE_CAPTION = "Save File";
var ADV_OPEN_CAPTION = "Open File";
var ADV_SNAPSHOT_FILTER = "372-N Register Data (*.json)";
var ADV_CONFIG_FILTER = "372-KMX Configuration File (*.json)";
var ADV_DIALOG_KEY = "logging";

var ADV_NO_FILE_TEXT = "No file selected // File was empty";
var ADV_NO_DATA_TEXT = "No valid data found";
var ADV_NOT_IN_LOG_TEXT = "Data not available in log file";
var ADV_LIVE_HINT_TEXT = "Press 'Exit Offline Mode' to return to LIVE data";

// The processing messages of the file operations.
var ADV_PROGRESS = {
    refreshing: "Refreshing register data...",
    writing: "Writing...",
    preparing: "Preparing for load...",
    checking: "Checking for errors...",
    verifying: "Verifying..."
};

// The question before loading a configuration whose checksum does not match.
var CONFIG_CHECKSUM_QUESTION = "This configuration file has been manually updated. Are you sure you want to proceed?\n";

// The File Metadata table: the cell of each value and its row's label.
var FILE_METADATA_ROWS = [
    { id: "fileName", label: "Name" },
    { id: "fileType", label: "Type" },
    { id: "fileTime", label: "Date Taken" },
    { id: "fileRevision", label: "GUI Revision" }
];

// Highest value each hex field takes.
var ADV_FIELD_MAX = { i2c_addr: 0x80, i2c_addrW: 0x80, write_register: 0xFF, write_value: 0xFF };
var ADV_FIELD_BUTTON = { i2c_addr: "read-btn", i2c_addrW: "write-btn", write_register: "write-btn", write_value: "write-btn" };

// Pages read before a snapshot is written: every page of both boards.
function snapshotReadPages() {
    var pages = [];
    for (var p = 0x38; p <= 0x77; p++) pages.push(p);
    return pages;
}

// The read of a whole page before a file is written or loaded.
function fileReadCommand(page) {
    return "v " + toHex2(page) + " 00 100\r\n";
}

// The commands whose replies make up a snapshot of `boardType` when no page
// keeps the store current (a snapshot taken from the command line): the
// 372-KMX file reads, or for "WQN2" the 372-WQN2 main view's refresh list
// (main-view.js), which reads every page the 372-WQN2 pages keep.
function snapshotReadCommands(boardType) {
    if (boardType === "WQN2") {
        return typeof WQN_INITIAL_REFRESH === "undefined" ? [] : WQN_INITIAL_REFRESH.map(function (c) { return cmdLine(c); });
    }
    return snapshotReadPages().map(fileReadCommand);
}

// Pages read before a stack configuration is written or loaded.
var STACK_CONFIG_READ_PAGES = [0x40, 0x42, 0x43, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4C, 0x4E, 0x50,
    0x60, 0x62, 0x63, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6C, 0x6E, 0x70];

// Stack positions in data-string order: name and near status page.
var STACK_POSITIONS = [
    { name: "MS1", status: 0x4A, kind: "MS" }, { name: "MS2", status: 0x4C, kind: "MS" },
    { name: "MS3", status: 0x4E, kind: "MS" }, { name: "MS4", status: 0x50, kind: "MS" },
    { name: "LS1", status: 0x46, kind: "LS" }, { name: "LS2", status: 0x47, kind: "LS" },
    { name: "LS3", status: 0x48, kind: "LS" }, { name: "LS4", status: 0x49, kind: "LS" }
];

// Card part of the data string per stack code digit, in digits.
var CARD_PART_DIGITS = { "0": 0, "1": 60, "2": 60, "3": 100 };
// The stack code digits a position kind can hold.
var POSITION_CODES = { MS: ["0", "1", "2"], LS: ["0", "3"] };

var STACK_PART_DIGITS = 16;
var MAIN_BOARD_PART_BYTES = 71;
var CHECKSUM_DIGITS = 4;

// A serial configuration byte with this bit is a TTL channel; "30" is RS-485.
var TTL_BIT = 0x40;
var TTL_REPLACEMENT = "30";
// Main boards below this hardware revision have no TTL.
var MAIN_BOARD_TTL_REVISION = 6;
// WTL cards whose hardware code (status register 0x05 & 0xF0) is below this have no TTL.
var WTL_TTL_HARDWARE_CODE = 0x10;
// Near serial channel bytes 0x10, 0x13 and far 0x20, 0x23 of page 0x40.
var MAIN_BOARD_TTL_REGISTERS = { local: [0x10, 0x13], remote: [0x20, 0x23] };

var CHECKSUM_START = 0xFFFF;
var CHECKSUM_POLYNOMIAL = 0x1021;

/* ---- Small pure helpers -------------------------------------------------------------------------- */

// The name of a stack position by its index 0 to 15 (far positions repeat the near names).
function getExpansionDescriptor(index) {
    var i = Number(index);
    if (i >= 8) i -= 8;
    var position = STACK_POSITIONS[i];
    return position ? position.name : "";
}

// A register text of the store as two lower-case digits ("00" for a register without value).
function storeByteLower(regs, register) {
    var text = regs ? regs[register] : null;
    return isRegisterText(text) ? text.toLowerCase() : "00";
}

// The snapshot title of a board type: "Data Snapshot: KMX".
function snapshotFileType(boardType) {
    return SNAPSHOT_FILE_TYPE_PREFIX + boardType;
}

// The alert of a file that could not be written.
function saveFailureText(path, configuration) {
    return "Unable to save " + (configuration ? "configuration" : "register") + " data at '" + path + "'";
}

// What a command list records of a command without reply.
function commandTimedOutText(command) {
    return "Command '" + command + "' timed out\n";
}

// The 16-bit cyclic check of a text as four lower-case hexadecimal digits.
function calculateChecksum(text) {
    var crc = CHECKSUM_START;
    var s = String(text);
    for (var i = 0; i < s.length; i++) {
        crc = (crc ^ s.charCodeAt(i)) & 0xFFFF;
        for (var b = 0; b < 8; b++) {
            crc = (crc & 0x8000) ? (((crc << 1) & 0xFFFF) ^ CHECKSUM_POLYNOMIAL) : ((crc << 1) & 0xFFFF);
        }
    }
    return zeropad(crc.toString(16), 4, "0");
}

// The near and far halves of a stack part are equal.
function verifyStack(stack) {
    var s = String(stack);
    return s.length === STACK_PART_DIGITS && s.slice(0, 8) === s.slice(8, 16);
}

// A hex field accepts a key when it is a hexadecimal digit and the value
// with it inserted at the selection stays within 0 to max.
function hexFieldKeyAccepted(value, selectionStart, selectionEnd, key, max) {
    if (typeof key !== "string" || !/^[0-9A-Fa-f]$/.test(key)) return false;
    var text = String(value === undefined || value === null ? "" : value);
    var start = selectionStart === undefined || selectionStart === null ? text.length : Number(selectionStart);
    var end = selectionEnd === undefined || selectionEnd === null ? start : Number(selectionEnd);
    var next = text.slice(0, start) + key + text.slice(end);
    if (!/^[0-9A-Fa-f]+$/.test(next)) return false;
    return parseInt(next, 16) <= max;
}

// A hex field's text as two upper-case digits ("" counts as 0).
function hexFieldText(value) {
    var text = String(value === undefined || value === null ? "" : value).trim();
    var n = /^[0-9A-Fa-f]{1,2}$/.test(text) ? parseInt(text, 16) : 0;
    return toHex2(n);
}

/* ---- Data snapshots -------------------------------------------------------------------------------- */

// The snapshot file text: one line, members in their fixed order.
function buildSnapshotText(store, boardType, timeText) {
    return JSON.stringify({
        software: ADVANCED_SOFTWARE_VERSION,
        timeOfSnapshot: timeText,
        fileType: snapshotFileType(boardType),
        I2CData: store
    });
}

function isNullish(x) { return x === null || x === undefined; }

// The first failed check of a parsed snapshot for `boardType`, or "" when
// it passes every one.
function validateSnapshot(parsed, boardType) {
    if (!parsed || typeof parsed !== "object" || !parsed.I2CData || typeof parsed.I2CData !== "object" ||
        isNullish(parsed.I2CData.local)) {
        return ADV_NO_DATA_TEXT;
    }
    if (boardType === "KMX" && parsed.fileType !== snapshotFileType("KMX")) return " Snapshot is not for an KMX system";
    if (boardType === "WQN2" && parsed.fileType !== snapshotFileType("WQN2")) return " Snapshot is not for an WQN system";
    var modules = I2C_MODULES;
    for (var m = 0; m < modules.length; m++) {
        var module = modules[m];
        var spaces = parsed.I2CData[module];
        if (isNullish(spaces)) continue;
        for (var ms = 0; ms < MEMORY_SPACES; ms++) {
            var pages = spaces[ms];
            if (isNullish(pages)) continue;
            if (!Array.isArray(pages)) return " memory space '" + ms + "' is not an array";
            if (pages.length > I2C_PAGES) return " memory space '" + ms + "' has too many entries: " + pages.length;
            for (var p = 0; p < pages.length; p++) {
                var regs = pages[p];
                if (isNullish(regs)) continue;
                var where = "i2cdata." + module + "[" + ms + "][" + p + "]";
                if (!Array.isArray(regs)) return where + " is not an array";
                if (regs.length > I2C_REGISTERS) return where + " has too many register entries: " + regs.length;
            }
        }
    }
    return "";
}

// The metadata of a parsed file for session storage: each member or "N/A".
function fileMetadata(parsed) {
    var pick = function (name) {
        var v = parsed && typeof parsed === "object" ? parsed[name] : undefined;
        return isNullish(v) ? "N/A" : String(v);
    };
    return { fileType: pick("fileType"), fileTime: pick("timeOfSnapshot"), fileRevision: pick("software") };
}

function storeMetadata(meta) {
    Object.keys(meta).forEach(function (key) { sessionSet(key, meta[key]); });
}

// Parses a file's text: { value } or { error } with the parser's message.
function parseFileJson(text) {
    try {
        return { value: JSON.parse(text) };
    } catch (e) {
        return { error: (e && e.message) ? e.message : String(e) };
    }
}

// Checks a snapshot's text for `boardType`: { error, metadata, store }.
// error is the first failed check ("" when it passes); metadata is the
// file's (null when it is not JSON), kept whatever the checks say; store is
// the register store it holds, only when it passes.
function checkSnapshotText(text, boardType) {
    if (!text) return { error: ADV_NO_FILE_TEXT, metadata: null, store: null };
    var parsed = parseFileJson(text);
    if (parsed.error !== undefined) return { error: parsed.error, metadata: null, store: null };
    var error = validateSnapshot(parsed.value, boardType);
    return { error: error, metadata: fileMetadata(parsed.value), store: error ? null : normaliseI2cStore(parsed.value.I2CData) };
}

// The register texts of a stored page as the grid shows them (two
// characters, "00" for a register without value), or null when the store
// lacks the page.
function storedPageTexts(page) {
    var regs = i2cPage("local", 0, page);
    if (regs === null) return null;
    var texts = [];
    for (var r = 0; r < I2C_REGISTERS; r++) texts.push(isRegisterText(regs[r]) ? zeropad(regs[r], 2, "0") : "00");
    return texts;
}

/* ---- Stack configuration: the data string -------------------------------------------------------------- */

// Register accessor of a store: (page, register) → two lower-case digits.
function storeRegisterReader(store) {
    return function (page, register) {
        var spaces = store && store.local ? store.local[0] : null;
        return storeByteLower(spaces ? spaces[page] : null, register);
    };
}

function registerRange(read, page, first, last) {
    var out = [];
    for (var r = first; r <= last; r++) out.push(read(page, r));
    return out;
}

// The card part of one position (byte texts) for stack code digit `code`.
function cardPartBytes(read, code, S) {
    var F = S + KMX_FAR_OFFSET;
    var bytes = [];
    var add = function (page, first, last) { bytes = bytes.concat(registerRange(read, page, first, last)); };
    if (code === "1") {
        add(S, 0x09, 0x0B);
        add(F, 0x09, 0x0B);
        [S, F].forEach(function (page) {
            add(page, 0x84, 0x85);
            add(page, 0x87, 0x88);
            add(page, 0x8A, 0x8F);
        });
        bytes.push(read(S, 0x86), read(S, 0x89), read(F, 0x86), read(F, 0x89));
    } else if (code === "2") {
        add(S, 0x09, 0x0B);
        add(F, 0x09, 0x0B);
        add(S, 0x84, 0x8F);
        add(F, 0x84, 0x8F);
    } else if (code === "3") {
        bytes.push(read(S, 0x09));
        var fromNear = true;
        [[0x10, 0x27], [0x82, 0x99]].forEach(function (range) {
            for (var r = range[0]; r <= range[1]; r += 4) {
                add(fromNear ? S : F, r, r + 3);
                fromNear = !fromNear;
            }
        });
        bytes.push(read(S, 0xB8));
    }
    return bytes;
}

// The data string of a stack (without its checksum): { data } or, for a
// position whose code is no card type, { error: its name }. `stackCode` is
// the 16-digit code of determineSlots; `read(page, register)` gives the
// stored register as two lower-case digits.
function buildConfigDataString(stackCode, read) {
    var code = String(stackCode);
    var half = "";
    for (var i = 0; i < 8; i++) {
        var near = code.charAt(i), far = code.charAt(i + 8);
        half += near === far ? near : "0";
    }
    var parts = [half, half];
    var main = registerRange(read, 0x40, 0x00, 0x45);
    main.push(read(0x60, 0x01));
    parts.push(main.join(""));
    for (var k = 0; k < 8; k++) {
        var digit = half.charAt(k);
        if (!Object.prototype.hasOwnProperty.call(CARD_PART_DIGITS, digit)) return { error: STACK_POSITIONS[k].name };
        if (digit === "0") continue;
        parts.push(cardPartBytes(read, digit, STACK_POSITIONS[k].status).join(""));
    }
    return { data: parts.join("") };
}

// The positions whose near and far codes differ, by name.
function mismatchedPositions(stackCode) {
    var names = [];
    for (var i = 0; i < 8; i++) {
        if (stackCode.charAt(i) !== stackCode.charAt(i + 8)) names.push(getExpansionDescriptor(i));
    }
    return names;
}

function buildConfigFileText(dataWithChecksum, timeText) {
    return JSON.stringify({
        software: ADVANCED_SOFTWARE_VERSION,
        timeOfSnapshot: timeText,
        fileType: STACK_CONFIG_FILE_TYPE,
        data: dataWithChecksum
    });
}

// The question before saving a stack whose near and far cards differ at
// some positions; "" when they all match.
function stackMismatchQuestion(stackCode) {
    var mismatched = mismatchedPositions(String(stackCode));
    if (mismatched.length === 0) return "";
    return "Cards on stack do not match: " + mismatched.join(",") +
        ".\nDo you want to proceed? Their settings will not be saved.\n";
}

// The stack configuration file of a stack: { text } or, when a position
// holds no known card type, { error } with the alert that ends the save.
function stackConfigFile(stackCode, store, timeText) {
    var built = buildConfigDataString(stackCode, storeRegisterReader(store));
    if (built.error !== undefined) return { error: "Save aborted - unknown board type encountered in " + built.error };
    return { text: buildConfigFileText(built.data + calculateChecksum(built.data), timeText) };
}

/* ---- Stack configuration: checking a file ----------------------------------------------------------------- */

// The length the data string of a file stack must have, or -1 when a stack
// digit names no card the position can hold.
function expectedConfigLength(fileStack) {
    var digits = STACK_PART_DIGITS + 2 * MAIN_BOARD_PART_BYTES + CHECKSUM_DIGITS;
    for (var k = 0; k < 8; k++) {
        var d = fileStack.charAt(k);
        if (POSITION_CODES[STACK_POSITIONS[k].kind].indexOf(d) < 0) return -1;
        digits += CARD_PART_DIGITS[d];
    }
    return digits;
}

// The first error of a configuration data string (with checksum), or "".
// The characters, the equal stack halves, then the card types and the
// length the stack implies, so that no command is built from a short,
// long or unknown card part.
function validateConfigData(data) {
    var s = String(data);
    for (var i = 0; i < s.length; i++) {
        if ("0123456789abcdef".indexOf(s.charAt(i)) < 0) return " invalid character " + s.charAt(i) + " found";
    }
    var stack = s.slice(0, STACK_PART_DIGITS);
    if (!verifyStack(stack)) return " stack data in file has been changed - console no longer matches remote";
    var expected = expectedConfigLength(stack);
    if (expected < 0) {
        for (var k = 0; k < 8; k++) {
            if (POSITION_CODES[STACK_POSITIONS[k].kind].indexOf(stack.charAt(k)) < 0) {
                return " unknown board type " + stack.charAt(k) + " in file at " + STACK_POSITIONS[k].name;
            }
        }
    }
    if (s.length !== expected) return " data in file has " + s.length + " digits where its stack needs " + expected;
    return "";
}

// Checks a stack configuration file's text on its own: { error } with the
// first failed check, or { data, metadata, checksumMatches }.
function checkStackConfigText(text) {
    if (!text) return { error: ADV_NO_FILE_TEXT };
    var parsed = parseFileJson(text);
    if (parsed.error !== undefined) return { error: parsed.error };
    var file = parsed.value;
    if (!file || typeof file !== "object" || typeof file.data !== "string") return { error: ADV_NO_DATA_TEXT };
    var error = validateConfigData(file.data);
    if (error) return { error: error };
    return { data: file.data, metadata: fileMetadata(file), checksumMatches: configChecksumMatches(file.data) };
}

// The checksum at the end of the data string matches the rest.
function configChecksumMatches(data) {
    var s = String(data);
    if (s.length < CHECKSUM_DIGITS) return false;
    return calculateChecksum(s.slice(0, s.length - CHECKSUM_DIGITS)) === s.slice(s.length - CHECKSUM_DIGITS);
}

// Compares the stack on the boards with the file's: { text, skip } where
// text lists every difference and skip[k] is the number of digits to pass
// over for position k (0 when it is configured).
function compareStacks(currentCode, fileStack) {
    var text = "";
    var skip = [0, 0, 0, 0, 0, 0, 0, 0];
    for (var i = 0; i < 16; i++) {
        var now = currentCode.charAt(i) || "0";
        var file = fileStack.charAt(i) || "0";
        if (now === file) continue;
        var name = getExpansionDescriptor(i);
        text += (i < 8 ? "Near " : "Far ") + name;
        if (now === "0") text += " board is not present";
        else if (file === "0") text += " board detected";
        else text += " in file does not match " + name + " on stack";
        text += " - " + name + " will not be configured\n";
        skip[i % 8] = CARD_PART_DIGITS[fileStack.charAt(i % 8)] || 0;
    }
    return { text: text, skip: skip };
}

// The question of the differences compareStacks listed; "" for none.
function stackDiscrepancyQuestion(differences) {
    return differences ? "Discrepancies detected!\n" + differences + "Do you want to continue?" : "";
}

/* ---- Stack configuration: the command lists ------------------------------------------------------------------ */

// Reads the data string two digits at a time, as upper-case byte texts.
function dataCursor(data) {
    var pos = 0;
    return {
        bytes: function (n) {
            var out = [];
            for (var i = 0; i < n; i++) {
                out.push(data.substr(pos, 2).toUpperCase());
                pos += 2;
            }
            return out;
        },
        skip: function (digits) { pos += digits; },
        get position() { return pos; }
    };
}

function isTtlByte(text) {
    return (parseInt(text, 16) & TTL_BIT) !== 0;
}

function cmdLine(text) { return text + "\r\n"; }

// Main board commands. bytes: the 71 bytes; env: { nearRevision, farRevision }.
// Marks ttl.kmx when a TTL channel had to become RS-485.
function mainBoardLoadCommands(bytes, env, ttl) {
    var settings = bytes.slice(0, 70);
    var revisions = { local: env.nearRevision, remote: env.farRevision };
    KMX_SIDES.forEach(function (side) {
        var revision = revisions[side];
        if (revision === null || revision === undefined || revision >= MAIN_BOARD_TTL_REVISION) return;
        MAIN_BOARD_TTL_REGISTERS[side].forEach(function (reg) {
            if (isTtlByte(settings[reg])) {
                settings[reg] = TTL_REPLACEMENT;
                ttl.kmx = true;
            }
        });
    });
    var U = toHex2(KMX_UNLOCK_CODE);
    return [
        cmdLine("w 43 01 " + U + " 06"),
        cmdLine("x 40 46 00 " + settings.join(",") + "."),
        cmdLine("x 43 02 82 " + bytes[70] + ",00."),
        cmdLine("w 43 01 01 83"),
        cmdLine("w 43 01 00 06")
    ];
}

function npLoadCommands(bytes, S) {
    var P = toHex2(S + 1);
    var U = toHex2(NP_UNLOCK_CODE);
    var phy = function (b) { return [b[0], b[1], "FF", b[2], b[3], "FF"].concat(b.slice(4, 10)); };
    var nearPhy = phy(bytes.slice(6, 16));
    var farPhy = phy(bytes.slice(16, 26));
    var timing = bytes.slice(26, 30);
    var list = [
        "w " + P + " 01 " + U + " 06",
        "x " + P + " 04 02 " + bytes.slice(0, 3).join(",") + ",00.",
        "w " + P + " 01 01 05",
        "x " + P + " 04 08 " + bytes.slice(3, 6).join(",") + ",00.",
        "w " + P + " 01 01 0B",
        "x " + P + " 0C 10 " + nearPhy.join(",") + ".",
        "x " + P + " 0C 20 " + farPhy.join(",") + "."
    ];
    [0x38, 0x3B, 0x3E, 0x41].forEach(function (reg, i) {
        list.push("w " + P + " 01 " + timing[i] + " " + toHex2(reg));
    });
    list.push("x " + P + " 04 0C 00,00,00,00.", "x " + P + " 04 0C 03,03,0F,0F.", "w " + P + " 01 00 06");
    return list.map(cmdLine);
}

// WTL commands; env.wtlHardware(statusPage) gives a card's hardware code.
function wtlLoadCommands(bytes, S, env, ttl, msNumber) {
    var P = toHex2(S + 1);
    var U = toHex2(WTL_UNLOCK_CODE);
    var serial = { local: bytes.slice(6, 18), remote: bytes.slice(18, 30) };
    KMX_SIDES.forEach(function (side) {
        var code = env.wtlHardware ? env.wtlHardware(S + (side === "remote" ? KMX_FAR_OFFSET : 0)) : null;
        if (code === null || code === undefined || code >= WTL_TTL_HARDWARE_CODE) return;
        [0, 3, 6, 9].forEach(function (i) {
            if (isTtlByte(serial[side][i])) {
                serial[side][i] = TTL_REPLACEMENT;
                ttl.wtl[msNumber] = true;
            }
        });
    });
    return [
        "w " + P + " 01 " + U + " 06",
        "x " + P + " 04 02 " + bytes.slice(0, 3).join(",") + ",00.",
        "w " + P + " 01 01 05",
        "x " + P + " 04 08 " + bytes.slice(3, 6).join(",") + ",00.",
        "w " + P + " 01 01 0B",
        "x " + P + " 0C 10 " + serial.local.join(",") + ".",
        "x " + P + " 0C 20 " + serial.remote.join(",") + ".",
        "x " + P + " 02 0E 00,00.",
        "x " + P + " 02 0E 0F,0F.",
        "w " + P + " 01 00 06"
    ].map(cmdLine);
}

function tlLoadCommands(bytes, S) {
    var SS = toHex2(S);
    var U = toHex2(TL_UNLOCK_CODE);
    return [
        "w " + SS + " 01 " + U + " C5",
        "x " + SS + " 02 C0 00," + bytes[0] + ".",
        "w " + SS + " 01 01 C0",
        "x " + SS + " 33 C6 00,00," + bytes.slice(1).join(",") + ".",
        "x " + SS + " 02 C6 FF,FF.",
        "w " + SS + " 01 00 C5"
    ].map(cmdLine);
}

// The command list of a checked data string: { commands, ttlList } where
// ttlList names the hardware that had TTL channels changed to RS-485 ("" for
// none). skip[k] > 0 passes over position k's card part.
function buildStackLoadCommands(data, skip, env) {
    var cursor = dataCursor(String(data));
    var stack = String(data).slice(0, 8);
    var ttl = { kmx: false, wtl: {} };
    cursor.skip(STACK_PART_DIGITS);
    var commands = mainBoardLoadCommands(cursor.bytes(MAIN_BOARD_PART_BYTES), env || {}, ttl);
    for (var k = 0; k < 8; k++) {
        var digit = stack.charAt(k);
        if (skip[k] > 0) {
            cursor.skip(skip[k]);
            continue;
        }
        if (digit === "0") continue;
        var bytes = cursor.bytes(CARD_PART_DIGITS[digit] / 2);
        var S = STACK_POSITIONS[k].status;
        if (digit === "1") commands = commands.concat(npLoadCommands(bytes, S));
        else if (digit === "2") commands = commands.concat(wtlLoadCommands(bytes, S, env || {}, ttl, k + 1));
        else if (digit === "3") commands = commands.concat(tlLoadCommands(bytes, S));
    }
    var ttlList = ttl.kmx ? "KMX\n" : "";
    Object.keys(ttl.wtl).sort().forEach(function (n) { ttlList += "MS" + n + " - WTL\n"; });
    return { commands: commands, ttlList: ttlList };
}

// Hardware facts the command lists need, from the store.
function stackLoadEnvironment() {
    var revision = function (side) {
        try {
            return kmxRevisionInfo(side).hardwareRevision;
        } catch (e) {
            return null;
        }
    };
    return {
        nearRevision: revision("local"),
        farRevision: revision("remote"),
        wtlHardware: function (statusPage) {
            return kmxPagePresent(statusPage) ? (kmxByte(statusPage, FPGA0_REG.REVISION_CODE) & 0xF0) : null;
        }
    };
}

// The command list of a checked data string for the stack in the store
// (skip from compareStacks): { commands, ttlList, ttlQuestion }, the
// question "" when no channel had to change from TTL.
function stackLoadCommands(data, skip) {
    var built = buildStackLoadCommands(data, skip, stackLoadEnvironment());
    built.ttlQuestion = built.ttlList ? "One or more cards in your hardware assembly are incompatible with TTL:\n" +
        built.ttlList + "Incompatible hardware will be reconfigured as RS-485. Do you want to continue?" : "";
    return built;
}

/* ---- Page state --------------------------------------------------------------------------------------------- */

function setProcessingData(processing, message) {
    var line = pageElement("processing_data");
    if (processing) {
        if (line && message !== undefined && message !== null) line.textContent = String(message);
        setPageDisabled(true);
    } else {
        if (line) line.textContent = "";
        if (offlineModeEnabled()) {
            setPageDisabled(true);
            reenableOfflineControls();
        } else {
            setPageDisabled(false);
        }
    }
}

// In offline mode only loading a snapshot and reading stored pages stay usable.
function reenableOfflineControls() {
    if (!offlineModeEnabled()) return;
    ["loadSnapButton", "i2c_addr", "read-btn"].forEach(function (id) {
        var el = pageElement(id);
        if (el) el.disabled = false;
    });
}

function reloadPage() {
    if (window.location && typeof window.location.reload === "function") window.location.reload();
}

function advancedFieldValue(id) {
    var el = pageElement(id);
    return el ? el.value : "";
}

/* ---- Register grid ------------------------------------------------------------------------------------------- */

function populateTable(page, first, count) {
    var texts = storedPageTexts(page);
    for (var r = first; r < first + count && r < I2C_REGISTERS; r++) {
        var cell = pageElement(String(r));
        if (!cell) continue;
        cell.textContent = texts ? texts[r] : "00";
        cell.className = "anim";
        (function (c) {
            setTimeout(function () { c.className = ""; }, ADV_CELL_ANIMATION_MS);
        })(cell);
    }
}

function showLocation(PP) {
    var location = pageElement("location");
    if (location) location.textContent = PP;
}

// Shows a stored page (offline, and on pages that read nothing); true when
// the store holds it.
function showStoredPage(PP, boardType) {
    var page = parseInt(PP, 16);
    showLocation(PP);
    if (!i2cPagePresent("local", 0, page)) {
        if (boardType !== "WQN2") alertDialog("ERROR", ADV_NOT_IN_LOG_TEXT);
        return false;
    }
    populateTable(page, 0, I2C_REGISTERS);
    return true;
}

/* ---- Read and write --------------------------------------------------------------------------------------------- */

var advTimer = null;

function advCancelTimer() {
    if (advTimer !== null) {
        clearTimeout(advTimer);
        advTimer = null;
    }
}

function advTimedOut() {
    advTimer = null;
    window.data_received_cb = null;
    setPageDisabled(false);
    set_comms_message("COMMAND TIMED OUT");
    if (window.qtobj && typeof window.qtobj.flush === "function") window.qtobj.flush();
}

// The board type of the page that runs this script.
function advancedBoardType() {
    return typeof window.ADVANCED_BOARD_TYPE === "string" ? window.ADVANCED_BOARD_TYPE : "KMX";
}

function readi2c() {
    var PP = hexFieldText(advancedFieldValue("i2c_addr"));
    var boardType = advancedBoardType();
    if (offlineModeEnabled() || boardType === "WQN2") {
        showStoredPage(PP, boardType);
        return;
    }
    if (!bridgeAvailable()) return;
    var page = parseInt(PP, 16);
    setPageDisabled(true);
    window.data_received_cb = function (replyPage) {
        if (replyPage !== page || advTimer === null) return;
        advCancelTimer();
        setPageDisabled(false);
        populateTable(page, 0, I2C_REGISTERS);
        window.data_received_cb = null;
    };
    window.qtobj.execcmd("v " + PP + " 00 0100\r\n");
    showLocation(PP);
    advCancelTimer();
    advTimer = setTimeout(advTimedOut, ADV_READ_TIMEOUT_MS);
}

function writei2c() {
    if (!bridgeAvailable() || offlineModeEnabled()) return;
    var PP = hexFieldText(advancedFieldValue("i2c_addrW"));
    var RR = hexFieldText(advancedFieldValue("write_register"));
    var VV = hexFieldText(advancedFieldValue("write_value"));
    var page = parseInt(PP, 16);
    var register = parseInt(RR, 16);
    setPageDisabled(true);
    var readingBack = false;
    window.data_received_cb = function (replyPage, replyRegister) {
        if (advTimer === null || replyPage !== page) return;
        if (!readingBack) {
            if (replyRegister !== register) return;
            advCancelTimer();
            readingBack = true;
            setTimeout(function () {
                window.qtobj.execcmd("v " + PP + " 0 0100\r\n");
                showLocation(PP);
                advCancelTimer();
                advTimer = setTimeout(advTimedOut, ADV_READBACK_TIMEOUT_MS);
            }, ADV_READBACK_DELAY_MS);
            // Until the read-back goes out, nothing else counts as its reply.
            advTimer = null;
            return;
        }
        advCancelTimer();
        setPageDisabled(false);
        window.data_received_cb = null;
        populateTable(page, 0, I2C_REGISTERS);
    };
    window.qtobj.execcmd("w " + PP + " 01 " + VV + " " + RR + "\r\n");
    advCancelTimer();
    advTimer = setTimeout(advTimedOut, ADV_WRITE_TIMEOUT_MS);
}

// Key rule of the hex fields: Enter presses the field's button; any other
// key must keep the field a hexadecimal number within its range.
function hexFieldKeyPress(event, field) {
    var key = event.key;
    if (key === "Enter" || event.keyCode === 13) {
        if (event.preventDefault) event.preventDefault();
        var button = pageElement(ADV_FIELD_BUTTON[field.id]);
        if (button && !button.disabled && typeof button.click === "function") button.click();
        return false;
    }
    var accepted = hexFieldKeyAccepted(field.value, field.selectionStart, field.selectionEnd, key, ADV_FIELD_MAX[field.id]);
    if (!accepted && event.preventDefault) event.preventDefault();
    return accepted;
}

/* ---- Reading for a file -------------------------------------------------------------------------------------------- */

function refresh_register_data(continuation, configurationOnly) {
    var pages = configurationOnly ? STACK_CONFIG_READ_PAGES.slice() : snapshotReadPages();
    var index = -1;
    var timer = null;
    function next() {
        if (timer !== null) { clearTimeout(timer); timer = null; }
        index++;
        if (index >= pages.length) {
            window.data_received_cb = null;
            if (typeof continuation === "function") continuation();
            return;
        }
        window.qtobj.execcmd(fileReadCommand(pages[index]));
        timer = setTimeout(function () {
            timer = null;
            set_comms_message("COMMAND TIMED OUT");
            next();
        }, ADV_FILE_READ_TIMEOUT_MS);
    }
    window.data_received_cb = function (page) {
        if (timer === null || page !== pages[index]) return;
        next();
    };
    next();
}

/* ---- Sending a command list -------------------------------------------------------------------------------------------- */

// Sends the commands one at a time; a command without reply in 5 s is
// recorded and the next one goes out. Only the reply to the outstanding
// command (its page and register) counts, so a late reply is not taken for
// the next command's. Reports the time-outs at the end and reloads.
function executeCommandList(list) {
    var cmds = (list || []).slice();
    var index = -1;
    var timer = null;
    var outstanding = null;
    var failures = "";
    function finish() {
        window.data_received_cb = null;
        endCommandList();
        if (failures) alertDialog("ERROR", failures);
        setProcessingData(false);
        reloadPage();
    }
    function next() {
        if (timer !== null) { clearTimeout(timer); timer = null; }
        index++;
        if (index >= cmds.length) {
            finish();
            return;
        }
        outstanding = parseCommandLine(cmds[index]);
        window.qtobj.execcmd(cmds[index]);
        Delay(ADV_COMMAND_DELAY_MS);
        timer = setTimeout(function () {
            timer = null;
            set_comms_message("COMMAND TIMED OUT");
            failures += commandTimedOutText(cmds[index]);
            next();
        }, ADV_COMMAND_TIMEOUT_MS);
    }
    window.data_received_cb = function (page, register) {
        if (timer === null || !outstanding) return;
        if (page !== outstanding.page || register !== outstanding.register) return;
        next();
    };
    beginCommandList(cmds);
    next();
}

/* ---- Dialog helpers ----------------------------------------------------------------------------------------------------- */

function saveDialog(callback) {
    window.qtobj.save_file_dialog(ADV_SAVE_CAPTION, ADV_SNAPSHOT_FILTER, "", ADV_DIALOG_KEY, callback);
}

function openTextFile(filter, callback) {
    window.qtobj.get_text_file(ADV_OPEN_CAPTION, filter, "", ADV_DIALOG_KEY, callback);
}

// Closes a file the page saves. The application puts what was written in
// place of the chosen file only now, and only when something was written and
// no write failed; `done` hears whether it did. A file closed on a way out
// before anything was written is given up, and an existing file stays.
function closeFile(handle, done) {
    if (!window.qtobj || typeof window.qtobj.fclose !== "function") {
        if (typeof done === "function") done(false);
        return;
    }
    if (typeof done === "function") window.qtobj.fclose(handle, function (saved) { done(saved === true); });
    else window.qtobj.fclose(handle);
}

// The end of a save: the folder shown when the file is in place, else the alert.
function finishSave(handle, path, written, configuration) {
    var report = function (saved) {
        if (saved) window.qtobj.show_directory(path);
        else alertDialog("ERROR", saveFailureText(path, configuration));
        setProcessingData(false);
    };
    if (written) closeFile(handle, report);
    else {
        closeFile(handle);
        report(false);
    }
}

/* ---- Saving and loading snapshots -------------------------------------------------------------------------------------------- */

function save_register_data(boardType) {
    if (!bridgeAvailable()) return;
    boardType = boardType || advancedBoardType();
    setProcessingData(true, "Select file...");
    saveDialog(function (path) {
        if (!path) {
            setProcessingData(false);
            return;
        }
        window.qtobj.fopen(path, function (handle) {
            if (!(handle >= 0)) {
                setProcessingData(false);
                alertDialog("ERROR", saveFailureText(path, false));
                return;
            }
            var write = function () {
                setProcessingData(true, ADV_PROGRESS.writing);
                var text = buildSnapshotText(window.i2c, boardType, getCurrentTimeString());
                window.qtobj.fwrite(handle, text, function (ok) { finishSave(handle, path, ok === true, false); });
            };
            if (boardType === "WQN2") {
                write();
                return;
            }
            setProcessingData(true, ADV_PROGRESS.refreshing);
            refresh_register_data(write, false);
        });
    });
}

// Applies a snapshot's text: every check first; a refused file leaves the
// store as it was. Returns the message shown, or "" when it was loaded.
function applySnapshotText(text, boardType) {
    var checked = checkSnapshotText(text, boardType);
    if (checked.metadata) storeMetadata(checked.metadata);
    if (checked.error) {
        alertDialog("ERROR", checked.error);
        return checked.error;
    }
    window.i2c = checked.store;
    saveI2cStore();
    if (!offlineModeEnabled()) {
        var selected = (window.portinfo && typeof window.portinfo.selected === "string") ? window.portinfo.selected : NO_PORT;
        sessionSet("preOfflineCOM", selected);
        if (!window.portinfo) window.portinfo = { ports: [] };
        window.portinfo.selected = NO_PORT;
        if (window.qtobj && typeof window.qtobj.update_port_selection === "function") window.qtobj.update_port_selection(NO_PORT);
        alertDialog("Entered OFFLINE data mode", ADV_LIVE_HINT_TEXT);
        // Last: it reloads the page, which then shows the snapshot.
        setOfflineMode(true);
    } else {
        alertDialog("Loaded new snapshot", ADV_LIVE_HINT_TEXT);
        reloadPage();
    }
    return "";
}

function restore_register_data(boardType) {
    if (!bridgeAvailable()) return;
    boardType = boardType || advancedBoardType();
    openTextFile(ADV_SNAPSHOT_FILTER, function (text) {
        applySnapshotText(text, boardType);
    });
}

/* ---- Saving and loading stack configurations ---------------------------------------------------------------------------------- */

function saveStackConfig() {
    if (!bridgeAvailable()) return;
    setProcessingData(true, "Select file...");
    saveDialog(function (path) {
        if (!path) {
            setProcessingData(false);
            return;
        }
        window.qtobj.fopen(path, function (handle) {
            if (!(handle >= 0)) {
                setProcessingData(false);
                alertDialog("ERROR", saveFailureText(path, true));
                return;
            }
            setProcessingData(true, ADV_PROGRESS.refreshing);
            refresh_register_data(function () { writeStackConfig(path, handle); }, true);
        });
    });
}

// The open file is closed on every way out, so no empty or half file stays open.
function writeStackConfig(path, handle) {
    setProcessingData(true, ADV_PROGRESS.writing);
    var code = determineSlots();
    var question = stackMismatchQuestion(code);
    var proceed = function () {
        var file = stackConfigFile(code, window.i2c, getCurrentTimeString());
        if (file.error !== undefined) {
            closeFile(handle);
            alertDialog("ERROR", file.error);
            setProcessingData(false);
            return;
        }
        window.qtobj.fwrite(handle, file.text, function (ok) { finishSave(handle, path, ok === true, true); });
    };
    if (!question) {
        proceed();
        return;
    }
    window.qtobj.confirm_dialog("WARNING", question, function (answer) {
        if (answer === "true") {
            proceed();
            return;
        }
        closeFile(handle);
        setProcessingData(false);
    });
}

function attemptStackLoad() {
    if (!bridgeAvailable()) return;
    setProcessingData(true, "Select File...");
    openTextFile(ADV_CONFIG_FILTER, function (text) {
        if (!text) {
            setProcessingData(false);
            alertDialog("ERROR", ADV_NO_FILE_TEXT);
            return;
        }
        setProcessingData(true, ADV_PROGRESS.preparing);
        refresh_register_data(function () {
            setProcessingData(true, ADV_PROGRESS.checking);
            checkAndLoadStackConfig(text);
        }, true);
    });
}

function failLoad(message) {
    setProcessingData(false);
    alertDialog("ERROR", message);
}

function confirmThen(title, text, onYes, onNo) {
    window.qtobj.confirm_dialog(title, text, function (answer) {
        if (answer === "true") onYes(); else if (onNo) onNo();
    });
}

// Checks the file against itself and against the stack, asks what must be
// asked, then writes. Nothing is sent before every check has passed.
function checkAndLoadStackConfig(text) {
    var checked = checkStackConfigText(text);
    if (checked.error) return failLoad(checked.error);
    var data = checked.data;
    var fileStack = data.slice(0, STACK_PART_DIGITS);
    var cancel = function () { setProcessingData(false); };

    var afterChecksum = function () {
        var comparison = compareStacks(determineSlots(), fileStack);
        var afterDiscrepancies = function () {
            storeMetadata(checked.metadata);
            setProcessingData(true, ADV_PROGRESS.verifying);
            var built;
            try {
                built = stackLoadCommands(data, comparison.skip);
            } catch (e) {
                logRuntimeError("building the stack configuration commands", e);
                return failLoad(ADV_NO_DATA_TEXT);
            }
            var send = function () {
                setProcessingData(true, ADV_PROGRESS.writing);
                executeCommandList(built.commands);
            };
            if (!built.ttlQuestion) {
                sessionSet("wroteCommands", "true");
                send();
                return;
            }
            confirmThen("WARNING", built.ttlQuestion,
                function () { sessionSet("wroteCommands", "true"); send(); },
                function () { sessionSet("wroteCommands", "true"); cancel(); });
        };
        var question = stackDiscrepancyQuestion(comparison.text);
        if (!question) {
            afterDiscrepancies();
            return;
        }
        confirmThen("WARNING", question, afterDiscrepancies, cancel);
    };

    if (checked.checksumMatches) {
        afterChecksum();
        return;
    }
    confirmThen("WARNING", CONFIG_CHECKSUM_QUESTION, afterChecksum, cancel);
}

/* ---- Page start --------------------------------------------------------------------------------------------------------- */

// Shows the metadata of the last loaded file; any missing value shows
// "Metadata Not Available" instead.
function fillFileMetadata() {
    var ids = FILE_METADATA_ROWS.map(function (row) { return row.id; });
    var values = ids.map(function (id) { return sessionGet(id); });
    if (values.some(function (v) { return v === null; })) {
        var head = pageElement("fileTable");
        if (head) head.textContent = "Metadata Not Available";
        return false;
    }
    ids.forEach(function (id, i) {
        var cell = pageElement(id);
        if (cell) cell.textContent = values[i];
    });
    return true;
}

function startAdvancedPage() {
    init_qtcomms(function () {
        var back = pageElement("backButton");
        if (back) back.onclick = function () { window.location = STACK_VIEW_ADDRESS; };
        stopDataRefresh();
        window.data_received_cb = null;
        if (typeof document !== "undefined" && document.body) document.body.style.visibility = "visible";
        if (offlineModeEnabled()) {
            setPageDisabled(true);
            reenableOfflineControls();
            fillFileMetadata();
        } else if (sessionGet("wroteCommands") !== null) {
            fillFileMetadata();
        }
    });
}

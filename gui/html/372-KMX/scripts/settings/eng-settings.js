/*
 * 372-KMX engineering settings page: cable equalisation of both main
 * boards, the near board's lock state and the two video test generators
 * (the default one in the settings memory, the override one in the FPGA,
 * back to its power-up state after every power cycle).
 *
 * Loaded after qtcomms.js, misc.js, querystring.js and enumerations.js.
 * The option tables, the generator decoding and encoding, the validity
 * rule and the command list are pure top-level functions; nothing here
 * touches the document while the script loads.
 */

/* ---- Constant table ------------------------------------------------------------------------------ */

var ENG_STATUS_ADDRESS = "qrc:/html/372-KMX/eng.html";
var ENG_READ_PAGES = [0x40, 0x60, 0x43];
var ENG_CONFIG_REGISTER = 0x01;
var ENG_CONFIG_BITS = { gain: 0x10, bypass: 0x20, squelch: 0x40 };
var ENG_CONTROL_PAGE = 0x43;
var ENG_LOCK_REGISTER = 0x06;
var ENG_FAR_STAGING_REGISTER = 0x82;
var ENG_FAR_TRIGGER_REGISTER = 0x83;

// The two generators: id prefix and where their two bytes live.
var GENERATORS = {
    "default": { prefix: "default_", page: 0x40, registers: [0x02, 0x03], override: false },
    override: { prefix: "ovrride_", page: 0x43, registers: [0x08, 0x10], override: true }
};
var GENERATOR_ENABLE_ID = "ovrride_test_enabled";

// Type: byte 1 bits 7-6, and the speeds it offers.
var GEN_TYPES = {
    SD_SDI: { code: 0x40, speeds: ["SD_SDI_270"] },
    HD_SDI: { code: 0x00, speeds: ["HD_SDI_1485", "HD_SDI_1485_1001"] },
    G3_SDI: { code: 0x80, speeds: ["G3_SDI_297", "G3_SDI_297_1001"] }
};
var GEN_TYPE_ORDER = ["SD_SDI", "HD_SDI", "G3_SDI"];

// Speed: its type, byte 2 bit 0 (rate divided by 1.001), its format row and formats.
var GEN_SPEEDS = {
    SD_SDI_270: { type: "SD_SDI", divided: false, row: "SD_QualitiesRow", formats: ["SD_NTSC", "SD_PAL"] },
    HD_SDI_1485: { type: "HD_SDI", divided: false, row: "H1_QualitiesRow", formats: ["HD_720_50", "HD_720_60"] },
    HD_SDI_1485_1001: { type: "HD_SDI", divided: true, row: "H2_QualitiesRow", formats: ["HD_720_59"] },
    G3_SDI_297: { type: "G3_SDI", divided: false, row: "G31_QualitiesRow", formats: ["G3_1080_50", "G3_1080_60"] },
    G3_SDI_297_1001: { type: "G3_SDI", divided: true, row: "G32_QualitiesRow", formats: ["G3_1080_59"] }
};
var GEN_SPEED_ORDER = ["SD_SDI_270", "HD_SDI_1485", "HD_SDI_1485_1001", "G3_SDI_297", "G3_SDI_297_1001"];

// Format: byte 1 bits 5-3. The SD formats set only bit 3 (PAL) and keep bits 5 and 4.
var GEN_FORMATS = {
    SD_NTSC: { speed: "SD_SDI_270", pal: false },
    SD_PAL: { speed: "SD_SDI_270", pal: true },
    HD_720_50: { speed: "HD_SDI_1485", code: 0 },
    HD_720_60: { speed: "HD_SDI_1485", code: 7 },
    HD_720_59: { speed: "HD_SDI_1485_1001", code: 7 },
    G3_1080_50: { speed: "G3_SDI_297", code: 5 },
    G3_1080_60: { speed: "G3_SDI_297", code: 4 },
    G3_1080_59: { speed: "G3_SDI_297_1001", code: 4 }
};

// Pattern: byte 1 bits 2-1; byte 2 bits 1, 2 and 3 are cleared for both.
var GEN_PATTERNS = { ColorBars: 0x00, Checkfield: 0x02 };
var GEN_PATTERN_ORDER = ["ColorBars", "Checkfield"];
var GEN_PATTERN_BYTE2_CLEAR = 0x0E;

/* ---- Generator decoding and encoding ------------------------------------------------------------- */

// The selection two generator bytes stand for: { enabled, type, speed,
// format, pattern } with id suffixes, null where nothing offered matches.
function decodeGenerator(b1, b2) {
    var typeBits = b1 & 0xC0;
    var type = null;
    GEN_TYPE_ORDER.forEach(function (t) { if (GEN_TYPES[t].code === typeBits) type = t; });
    var speed = null;
    if (type) {
        var speeds = GEN_TYPES[type].speeds;
        speed = speeds.length === 1 ? speeds[0] : speeds[(b2 & 0x01) ? 1 : 0];
    }
    var format = null;
    if (speed) {
        var code = (b1 >> 3) & 0x07;
        GEN_SPEEDS[speed].formats.forEach(function (f) {
            var entry = GEN_FORMATS[f];
            if (entry.pal !== undefined ? entry.pal === ((b1 & 0x08) !== 0) : entry.code === code) format = f;
        });
    }
    var pattern = null;
    var patternBits = b1 & 0x06;
    GEN_PATTERN_ORDER.forEach(function (p) { if (GEN_PATTERNS[p] === patternBits) pattern = p; });
    return { enabled: (b1 & 0x01) !== 0, type: type, speed: speed, format: format, pattern: pattern };
}

// Type, speed, format and pattern all chosen and belonging together.
function generatorSelectionValid(sel) {
    if (!sel || !sel.type || !sel.speed || !sel.format || !sel.pattern) return false;
    var speed = GEN_SPEEDS[sel.speed], format = GEN_FORMATS[sel.format];
    return !!speed && !!format && GEN_PATTERNS[sel.pattern] !== undefined &&
        speed.type === sel.type && format.speed === sel.speed;
}

// The two bytes of a valid selection, from the generator's current bytes.
function encodeGenerator(b1, b2, sel, enabled) {
    var speed = GEN_SPEEDS[sel.speed], format = GEN_FORMATS[sel.format];
    var one = b1 & 0xFF, two = b2 & 0xFF;
    one = enabled ? (one | 0x01) : (one & ~0x01);
    one = (one & ~0xC0) | GEN_TYPES[sel.type].code;
    if (format.pal !== undefined) one = format.pal ? (one | 0x08) : (one & ~0x08);
    else one = (one & ~0x38) | (format.code << 3);
    one = (one & ~0x06) | GEN_PATTERNS[sel.pattern];
    two = speed.divided ? (two | 0x01) : (two & ~0x01);
    two &= ~GEN_PATTERN_BYTE2_CLEAR;
    return [one & 0xFF, two & 0xFF];
}

/* ---- Control ids --------------------------------------------------------------------------------- */

function generatorIds(gen) {
    var p = gen.prefix;
    var ids = GEN_TYPE_ORDER.concat(GEN_SPEED_ORDER, Object.keys(GEN_FORMATS), GEN_PATTERN_ORDER)
        .map(function (s) { return p + s; });
    if (gen.override) ids.push(GENERATOR_ENABLE_ID);
    return ids;
}

// The selection the controls of a generator show in a collected state.
function selectionFromState(state, gen) {
    var pick = function (suffixes) {
        for (var i = 0; i < suffixes.length; i++) if (state.values[gen.prefix + suffixes[i]] === true) return suffixes[i];
        return null;
    };
    return {
        type: pick(GEN_TYPE_ORDER), speed: pick(GEN_SPEED_ORDER), format: pick(Object.keys(GEN_FORMATS)),
        pattern: pick(GEN_PATTERN_ORDER),
        enabled: gen.override ? state.values[GENERATOR_ENABLE_ID] === true : true
    };
}

/* ---- Command list -------------------------------------------------------------------------------- */

function engByte(page, register) {
    return getRegisterValue(page, register, 8);
}

// The command list of the page from a collected control state and the store.
function buildEngSettingsCommands(state) {
    var list = [];
    load_singlecmd(list, ENG_CONTROL_PAGE, ENG_LOCK_REGISTER, KMX_UNLOCK_CODE);
    KMX_SIDES.forEach(function (side) {
        var p = side + "_";
        var gain = anyAltered(state, [p + "eq_auto", p + "eq_boost"]);
        var bypass = !!state.altered[p + "Bypass"];
        var squelch = !!state.altered[p + "Squelch"];
        if (!gain && !bypass && !squelch) return;
        var page = side === "remote" ? 0x60 : 0x40;
        var cfg = engByte(page, ENG_CONFIG_REGISTER);
        var set = function (bit, on) { cfg = on ? (cfg | bit) : (cfg & ~bit); };
        if (gain) set(ENG_CONFIG_BITS.gain, state.values[p + "eq_boost"] === true);
        if (bypass) set(ENG_CONFIG_BITS.bypass, state.values[p + "Bypass"] === true);
        if (squelch) set(ENG_CONFIG_BITS.squelch, state.values[p + "Squelch"] === true);
        if (side === "local") {
            load_singlecmd(list, 0x40, ENG_CONFIG_REGISTER, cfg);
        } else {
            load_singlecmd(list, ENG_CONTROL_PAGE, ENG_FAR_STAGING_REGISTER, cfg);
            load_singlecmd(list, ENG_CONTROL_PAGE, ENG_FAR_TRIGGER_REGISTER, 0x00);
            load_singlecmd(list, ENG_CONTROL_PAGE, ENG_FAR_TRIGGER_REGISTER, 0x01);
        }
    });
    ["default", "override"].forEach(function (name) {
        var gen = GENERATORS[name];
        if (!anyAltered(state, generatorIds(gen))) return;
        var sel = selectionFromState(state, gen);
        if (!generatorSelectionValid(sel)) return;
        var bytes = encodeGenerator(engByte(gen.page, gen.registers[0]), engByte(gen.page, gen.registers[1]), sel, sel.enabled);
        load_singlecmd(list, gen.page, gen.registers[0], bytes[0]);
        load_singlecmd(list, gen.page, gen.registers[1], bytes[1]);
    });
    var unlockedOnPurpose = state.altered.board_locked && state.values.board_locked !== true;
    if (!unlockedOnPurpose) load_singlecmd(list, ENG_CONTROL_PAGE, ENG_LOCK_REGISTER, 0x00);
    return list;
}

function getSaveCmds(list) {
    var cmds = buildEngSettingsCommands(collectSettingsState());
    if (list) Array.prototype.push.apply(list, cmds);
    return list || cmds;
}

/* ---- Showing a generator ------------------------------------------------------------------------- */

function showRow(id, shown) {
    var row = pageElement(id);
    if (!row) return;
    if (shown) removeClassName(row, "hidden"); else addClassName(row, "hidden");
}

// Only the format row of the chosen speed is shown; the placeholder row when there is none.
function showFormatRow(gen, speed) {
    GEN_SPEED_ORDER.forEach(function (s) { showRow(gen.prefix + GEN_SPEEDS[s].row, s === speed); });
    showRow(gen.prefix + "blankrow", !speed);
}

// Availability of a generator's controls for a selection.
function applyGeneratorAvailability(gen, sel) {
    var p = gen.prefix;
    GEN_SPEED_ORDER.forEach(function (s) { setSettingAvailable(p + s, GEN_SPEEDS[s].type === sel.type); });
    Object.keys(GEN_FORMATS).forEach(function (f) { setSettingAvailable(p + f, GEN_FORMATS[f].speed === sel.speed && !!sel.speed); });
    GEN_PATTERN_ORDER.forEach(function (pt) { setSettingAvailable(p + pt, !!sel.format); });
    if (gen.override) setSettingAvailable(GENERATOR_ENABLE_ID, !!sel.pattern && !!sel.speed && !!sel.format);
    showFormatRow(gen, sel.speed);
}

function fillGenerator(gen) {
    var p = gen.prefix;
    var sel = decodeGenerator(engByte(gen.page, gen.registers[0]), engByte(gen.page, gen.registers[1]));
    if (gen.override) setSettingChecked(GENERATOR_ENABLE_ID, sel.enabled);
    setRadioGroup(sel.type ? p + sel.type : null, GEN_TYPE_ORDER.map(function (s) { return p + s; }));
    setRadioGroup(sel.speed ? p + sel.speed : null, GEN_SPEED_ORDER.map(function (s) { return p + s; }));
    setRadioGroup(sel.format ? p + sel.format : null, Object.keys(GEN_FORMATS).map(function (s) { return p + s; }));
    setRadioGroup(sel.pattern ? p + sel.pattern : null, GEN_PATTERN_ORDER.map(function (s) { return p + s; }));
    applyGeneratorAvailability(gen, sel);
}

function showLockTag() {
    var lock = pageElement("board_locked");
    var tag = pageElement("board_locked_tag");
    if (tag) tag.textContent = lock && lock.checked ? "Locked" : "Unlocked";
}

// Fills every control from the store and records it as saved.
function engSettingsRetrievalComplete() {
    savedSettings = {};
    KMX_SIDES.forEach(function (side) {
        var p = side + "_";
        var cfg = engByte(side === "remote" ? 0x60 : 0x40, ENG_CONFIG_REGISTER);
        var boost = (cfg & ENG_CONFIG_BITS.gain) !== 0;
        setRadioGroup(boost ? p + "eq_boost" : p + "eq_auto", [p + "eq_auto", p + "eq_boost"]);
        setSettingChecked(p + "Bypass", (cfg & ENG_CONFIG_BITS.bypass) !== 0);
        setSettingChecked(p + "Squelch", (cfg & ENG_CONFIG_BITS.squelch) !== 0);
    });
    setSettingChecked("board_locked", engByte(ENG_CONTROL_PAGE, ENG_LOCK_REGISTER) !== KMX_UNLOCK_CODE);
    showLockTag();
    fillGenerator(GENERATORS["default"]);
    fillGenerator(GENERATORS.override);
    setSaveButtonEnabled(false);
}

/* ---- Change handlers ----------------------------------------------------------------------------- */

function generatorOf(el) {
    var id = settingsElement(el) ? settingsElement(el).id : String(el);
    return id.indexOf(GENERATORS.override.prefix) === 0 ? GENERATORS.override : GENERATORS["default"];
}

function uncheckAndUnmark(id) {
    var el = pageElement(id);
    if (!el) return;
    el.checked = false;
    setSettingAltered(el, false);
}

function EqGainUpdated(el, otherId) {
    elementUpdated(el, otherId);
}

function BypassUpdated(el) {
    elementUpdated(el);
}

function SquelchUpdated(el) {
    elementUpdated(el);
}

function LockUpdated(el) {
    elementUpdated(el);
    showLockTag();
}

function VideoTypeUpdated(el, other1, other2) {
    el = settingsElement(el);
    var gen = generatorOf(el);
    var p = gen.prefix;
    var type = el.id.slice(p.length);
    GEN_SPEED_ORDER.forEach(function (s) {
        setSettingAvailable(p + s, GEN_SPEEDS[s].type === type);
        uncheckAndUnmark(p + s);
    });
    Object.keys(GEN_FORMATS).forEach(function (f) {
        setSettingAvailable(p + f, false);
        uncheckAndUnmark(p + f);
    });
    showFormatRow(gen, null);
    GEN_PATTERN_ORDER.forEach(function (pt) {
        setSettingAvailable(p + pt, false);
        uncheckAndUnmark(p + pt);
    });
    if (gen.override) setSettingAvailable(GENERATOR_ENABLE_ID, false);
    elementUpdated(el, other1, other2);
}

function VideoSpeedUpdated(el) {
    el = settingsElement(el);
    var gen = generatorOf(el);
    var p = gen.prefix;
    var speed = el.id.slice(p.length);
    GEN_SPEED_ORDER.forEach(function (s) {
        if (s === speed) return;
        setSettingAltered(p + s, false);
        GEN_SPEEDS[s].formats.forEach(function (f) {
            var format = pageElement(p + f);
            if (format && format.checked) uncheckAndUnmark(p + f);
            setSettingAvailable(p + f, false);
        });
    });
    showFormatRow(gen, speed);
    GEN_SPEEDS[speed].formats.forEach(function (f) { setSettingAvailable(p + f, true); });
    elementUpdated(el);
}

function VideoQualityUpdated(el) {
    el = settingsElement(el);
    var gen = generatorOf(el);
    var p = gen.prefix;
    var format = el.id.slice(p.length);
    var type = GEN_SPEEDS[GEN_FORMATS[format].speed].type;
    Object.keys(GEN_FORMATS).forEach(function (f) {
        if (f !== format && GEN_SPEEDS[GEN_FORMATS[f].speed].type === type) setSettingAltered(p + f, false);
    });
    GEN_PATTERN_ORDER.forEach(function (pt) { setSettingAvailable(p + pt, true); });
    elementUpdated(el);
}

function VideoPatternUpdated(el, other) {
    var gen = generatorOf(el);
    elementUpdated(el, other);
    if (gen.override) setSettingAvailable(GENERATOR_ENABLE_ID, true);
}

function GenerationEnabled(el) {
    elementUpdated(el);
}

/* ---- Reading, saving, start ------------------------------------------------------------------------ */

function populateEngSettings() {
    if (!bridgeAvailable()) return;
    readAndFillSettings(ENG_READ_PAGES, 0, engSettingsRetrievalComplete, "filling the engineering settings");
}

function populateCachedEngSettings() {
    fillCachedSettings(engSettingsRetrievalComplete, "filling the cached engineering settings");
}

function saveSettings() {
    saveCardSettings(function () { return getSaveCmds([]); }, 0);
}

function startEngSettingsPage() {
    startSettingsPage(populateEngSettings, populateCachedEngSettings, ENG_STATUS_ADDRESS);
}

/*
 * 372-KMX main board settings page: reads the settings memory of both
 * boards, fills the controls, tracks changes (misc.js) and writes the
 * changed settings.
 *
 * Every setting of both boards lives in the near board's settings memory
 * (page 0x40), except the far board's configuration byte, which goes to a
 * staging register of the near board and reaches the far board through a
 * trigger. Writes to the near board are guarded by a lock register.
 *
 * Loaded after qtcomms.js, misc.js, querystring.js and enumerations.js; the
 * command list is built by pure functions of the store and the control
 * state, so nothing here touches the document while the script loads.
 */

/* ---- Constant table ----------------------------------------------------------------------------------- */

// Unlock code of the main board firmware for the lock register (page 0x43
// register 0x06); 0x00 locks again. varen-modsim honours the same value.
var KMX_UNLOCK_CODE = 0x6B;
// Near FPGA revisions from this one on have the lock register.
var KMX_LOCK_FPGA_REVISION = 0xA5;

var MB_SETTINGS_PAGE = { local: 0x40, remote: 0x60 };
var MB_FPGA0_PAGE = { local: 0x42, remote: 0x62 };
var MB_CONTROL_PAGE = 0x43;
var MB_LOCK_REGISTER = 0x06;
var MB_FAR_STAGING_REGISTER = 0x82;
var MB_FAR_TRIGGER_REGISTER = 0x83;

// Registers of the near settings memory per side.
var MB_REG = {
    CONFIG: 0x01,
    FOS: 0x19,
    THRESHOLD: 0x40,
    ETHERNET: { local: 0x08, remote: 0x09 },
    LINK: { local: 0x0C, remote: 0x0D },
    LED: { local: 0x0A, remote: 0x0B },
    LOW_SPEED: { local: 0x0E, remote: 0x0F },
    SERIAL: { local: [0x10, 0x13], remote: [0x20, 0x23] }
};

// Ethernet advertising switches: id suffix and the bit that, set, disables it.
var MB_ADVERTISING = [
    ["10BTFULL_enabled", 0x01], ["100BTFULL_enabled", 0x02], ["1000BTFULL_enabled", 0x04],
    ["10BTHALF_enabled", 0x20], ["100BTHALF_enabled", 0x40]
];
var MB_ETH_MANUAL = 0x10;
var MB_ETH_MASTER = 0x08;
var MB_LINK_GBE = 0x08;
var MB_LINK_FORCED = 0x10;
var MB_LINK_SYNC = 0x03;

var MB_SERIAL_PROTOCOLS = ["TTL", "RS232", "RS422", "RS485"];
var MB_SERIAL_DELAYS = ["2us", "1ms", "Prog"];
// Hardware revision code from which the serial byte carries bit 7 and TTL exists.
var MB_SERIAL_NEW_HARDWARE = 0x10;

var MB_SETTINGS_READ_PAGES = [0x40, 0x60];
var MB_WRITE_PAUSE_MS = 100;
var MB_STATUS_ADDRESS = "qrc:/html/372-KMX/motherboard.html";

/* ---- Decoders ------------------------------------------------------------------------------------------- */

function mbByte(page, register) {
    return getRegisterValue(page, register, 8);
}

// "RS-485 (1ms)", "RS-485 (2us)", "RS-485 Custom", "RS-422", "RS-232" or "TTL".
function getSerialProtocolSetting(config) {
    var protocol = getSerialProtocol(config);
    if (protocol !== "RS-485") return protocol;
    if (config & SERIAL_CFG.FIXED_DELAY) return (config & SERIAL_CFG.LONG_FIXED_DELAY) ? "RS-485 (1ms)" : "RS-485 (2us)";
    return "RS-485 Custom";
}

function mbRevisionCode(side) {
    return mbByte(MB_FPGA0_PAGE[side], FPGA0_REG.REVISION_CODE) & 0xF0;
}

function mbHasLock() {
    return mbByte(MB_FPGA0_PAGE.local, FPGA0_REG.FPGA_REVISION) >= KMX_LOCK_FPGA_REVISION;
}

// Card mode and video direction of one side, new register layout or older firmware.
function mbRole(side) {
    var fpga0 = MB_FPGA0_PAGE[side];
    var code = mbByte(fpga0, FPGA0_REG.REVISION_CODE);
    var revision = mbByte(fpga0, FPGA0_REG.FPGA_REVISION);
    if (isNewRegisterLayout(getFirmwareNumber(code), revision)) {
        var cfg = mbByte(MB_SETTINGS_PAGE[side], MB_REG.CONFIG);
        return { remote: (cfg & 0x01) !== 0, input: (cfg & 0x02) !== 0 };
    }
    var mode = mbByte(fpga0, FPGA0_REG.MODE) & 0x01;
    var qualifier = mbByte(fpga0, FPGA0_REG.MODE_QUALIFIER) & 0x01;
    var video = mbByte(fpga0, FPGA0_REG.VIDEO_DIRECTION) & 0x01;
    return {
        remote: revision >= 0xA0 ? (mode !== 0 && qualifier === 0) : mode !== 0,
        input: video !== 0 && qualifier !== 0
    };
}

// FOS on the near board: { exists, on, automatic, fiberA }.
function mbFos() {
    var code = mbByte(MB_FPGA0_PAGE.local, FPGA0_REG.REVISION_CODE);
    var exists = fosSupported(getFirmwareNumber(code), mbByte(MB_FPGA0_PAGE.local, FPGA0_REG.FPGA_REVISION));
    var b = mbByte(0x40, MB_REG.FOS);
    return { exists: exists, on: exists && (b & 0x01) !== 0, automatic: (b & 0x02) !== 0, fiberA: (b & 0x04) !== 0 };
}

function mbSyncOn() {
    return (mbByte(0x40, MB_REG.LINK.local) & MB_LINK_SYNC) === MB_LINK_SYNC;
}

/* ---- Command list (pure: the store and the control state) -------------------------------------------- */

// Programmable time-out text in µs → register count (1 when empty, at most 0xFFFF).
function mbTimeoutCount(text) {
    var us = parseSettingNumber(text);
    if (us === null) return 1;
    return Math.min(0xFFFF, Math.round(us / SERIAL_TIMEOUT_STEP_US));
}

// Video error threshold text → register value (0 when empty, at most 0xFFFF).
function mbThresholdValue(text) {
    var n = parseSettingNumber(text);
    if (n === null) return 0;
    return Math.min(0xFFFF, Math.round(n));
}

// The serial configuration byte of one channel. `cur` is the current byte,
// `revisionCode` the side's hardware revision code.
function mbSerialConfigByte(state, prefix, cur, revisionCode) {
    var v = function (s) { return !!state.values[prefix + s]; };
    var changed = function (list) {
        return list.some(function (s) { return !!state.altered[prefix + "_" + s]; });
    };
    var protocolChanged = changed(MB_SERIAL_PROTOCOLS);
    var delayChanged = changed(MB_SERIAL_DELAYS);
    var b = 0x10;
    if (revisionCode >= MB_SERIAL_NEW_HARDWARE) b |= 0x80;
    var rs485 = v("_RS485"), rs422 = v("_RS422");
    if (!protocolChanged && !delayChanged) {
        b |= cur;
        rs485 = getSerialProtocol(cur) === "RS-485";
        rs422 = getSerialProtocol(cur) === "RS-422";
    } else if (rs485) {
        if (v("_1ms")) b |= 0x28;
        else if (v("_2us")) b |= 0x20;
    } else if (rs422) {
        b |= 0x02;
    } else if (v("_RS232")) {
        b |= 0x01;
    } else if (v("_TTL")) {
        b |= 0x42;
    }
    b &= ~SERIAL_CFG.TERMINATION;
    if (rs485 || rs422) {
        var terminated = state.altered[prefix + "_120Term"] ? v("_120Term") : (cur & SERIAL_CFG.TERMINATION) !== 0;
        if (terminated) b |= SERIAL_CFG.TERMINATION;
    }
    return b & 0xFF;
}

// The command list of the page: unlock, near side, far side (with the
// trigger that copies the staged configuration byte), lock.
function buildMotherboardSaveCommands(state) {
    var list = [];
    var v = function (id) { return state.values[id]; };
    var locked = mbHasLock();
    if (locked) load_singlecmd(list, MB_CONTROL_PAGE, MB_LOCK_REGISTER, KMX_UNLOCK_CODE);
    var farConfigWritten = false;

    KMX_SIDES.forEach(function (side) {
        var near = side === "local";
        var p = side + "_";
        var ee = 0x40;

        // Configuration byte: card mode (bit 0) and video direction (bit 1).
        var modeChanged = anyAltered(state, [p + "boardconfig_console", p + "boardconfig_remote"]);
        var videoChanged = anyAltered(state, [p + "viddir_input", p + "viddir_output"]);
        if (modeChanged || videoChanged) {
            var cfg = mbByte(MB_SETTINGS_PAGE[side], MB_REG.CONFIG);
            if (videoChanged) cfg = v(p + "viddir_output") ? (cfg & ~0x02) : (cfg | 0x02);
            if (modeChanged) cfg = v(p + "boardconfig_console") ? (cfg & ~0x01) : (cfg | 0x01);
            if (near) {
                load_singlecmd(list, ee, MB_REG.CONFIG, cfg);
            } else {
                load_singlecmd(list, MB_CONTROL_PAGE, MB_FAR_STAGING_REGISTER, cfg);
                farConfigWritten = true;
            }
        }

        if (near && anyAltered(state, ["local_FOSMode", "local_FOS_AutoMode", "local_FOS_ManualMode",
            "local_FOS_FiberA", "local_FOS_FiberB"])) {
            var fos = mbByte(ee, MB_REG.FOS) & ~0x07;
            if (v("local_FOSMode")) fos |= 0x01;
            if (v("local_FOS_AutoMode")) fos |= 0x02;
            if (v("local_FOS_FiberA")) fos |= 0x04;
            load_singlecmd(list, ee, MB_REG.FOS, fos);
        }

        if (near && state.altered.local_video_threshold) {
            load_doublecmd(list, ee, MB_REG.THRESHOLD, mbThresholdValue(v("local_video_threshold")));
        }

        var revisionCode = null;
        [1, 2].forEach(function (n) {
            var prefix = p + "CH" + n;
            var ids = MB_SERIAL_PROTOCOLS.concat(MB_SERIAL_DELAYS, ["120Term"]).map(function (s) { return prefix + "_" + s; });
            if (!anyAltered(state, ids)) return;
            if (revisionCode === null) revisionCode = mbRevisionCode(side);
            var reg = MB_REG.SERIAL[side][n - 1];
            load_singlecmd(list, ee, reg, mbSerialConfigByte(state, prefix, mbByte(ee, reg), revisionCode));
        });
        [1, 2].forEach(function (n) {
            var id = p + "CH" + n + "_ProgramValue";
            if (!state.altered[id]) return;
            load_doublecmd(list, ee, MB_REG.SERIAL[side][n - 1] + 1, mbTimeoutCount(v(id)));
        });

        var ledAltered = [];
        for (var h = 2; h <= 9; h++) {
            if (anyAltered(state, [p + "J9" + h + "_input", p + "J9" + h + "_output"])) ledAltered.push(h);
        }
        if (ledAltered.length > 0) {
            var led = mbByte(ee, MB_REG.LED[side]);
            ledAltered.forEach(function (h) {
                var bit = 1 << (h - 2);
                led = v(p + "J9" + h + "_output") ? (led | bit) : (led & ~bit);
            });
            load_singlecmd(list, ee, MB_REG.LED[side], led);
        }

        var syncOn = near && !!v("local_RLSSMode");
        var ethIds = MB_ADVERTISING.map(function (a) { return p + a[0]; })
            .concat([p + "masterslave_automatic", p + "masterslave_manual", p + "masterpref", p + "slavepref"]);
        if (!syncOn && anyAltered(state, ethIds)) {
            var eth = mbByte(ee, MB_REG.ETHERNET[side]);
            MB_ADVERTISING.forEach(function (a) {
                if (!state.altered[p + a[0]]) return;
                eth = v(p + a[0]) ? (eth & ~a[1]) : (eth | a[1]);
            });
            if (anyAltered(state, [p + "masterslave_automatic", p + "masterslave_manual"])) {
                eth = v(p + "masterslave_manual") ? (eth | MB_ETH_MANUAL) : (eth & ~MB_ETH_MANUAL);
            }
            if (anyAltered(state, [p + "masterpref", p + "slavepref"])) {
                eth = v(p + "masterpref") ? (eth | MB_ETH_MASTER) : (eth & ~MB_ETH_MASTER);
            }
            load_singlecmd(list, ee, MB_REG.ETHERNET[side], eth);
        }

        var linkIds = [p + "HDGBE", p + "forced", p + "autonegotiate"].concat(near ? ["local_RLSSMode"] : []);
        if (anyAltered(state, linkIds)) {
            var link = mbByte(ee, MB_REG.LINK[side]);
            link = v(p + "HDGBE") ? (link | MB_LINK_GBE) : (link & ~MB_LINK_GBE);
            if (v(p + "autonegotiate")) link &= ~MB_LINK_FORCED;
            if (near) link = syncOn ? (link | MB_LINK_SYNC) : (link & ~MB_LINK_SYNC);
            load_singlecmd(list, ee, MB_REG.LINK[side], link);
        }

        if (near) {
            var lsAltered = [];
            for (var k = 1; k <= 4; k++) {
                if (anyAltered(state, ["local_lse" + k + "_tl", "local_lse" + k + "_jr"])) lsAltered.push(k);
            }
            if (lsAltered.length > 0) {
                var types = mbByte(ee, MB_REG.LOW_SPEED.local);
                lsAltered.forEach(function (k) {
                    var bit = 1 << (k - 1);
                    types = v("local_lse" + k + "_tl") ? (types | bit) : (types & ~bit);
                });
                // Both boards get the near board's types.
                load_doublecmd(list, ee, MB_REG.LOW_SPEED.local, (types & 0xFF) | ((types & 0xFF) << 8));
            }
        }
    });

    if (farConfigWritten) {
        load_singlecmd(list, MB_CONTROL_PAGE, MB_FAR_TRIGGER_REGISTER, 0x00);
        load_singlecmd(list, MB_CONTROL_PAGE, MB_FAR_TRIGGER_REGISTER, 0x01);
    }
    if (locked) load_singlecmd(list, MB_CONTROL_PAGE, MB_LOCK_REGISTER, 0x00);
    return list;
}

function getSaveCmds(list) {
    var cmds = buildMotherboardSaveCommands(collectSettingsState());
    if (list) Array.prototype.push.apply(list, cmds);
    return list || cmds;
}

/* ---- Filling ------------------------------------------------------------------------------------------- */

function mbShowNegotiation(side, forced) {
    var p = side + "_";
    var row = pageElement(p + "forced_row");
    if (row) {
        if (forced) removeClassName(row, "hidden"); else addClassName(row, "hidden");
    }
    setRadioGroup(forced ? p + "forced" : p + "autonegotiate", [p + "forced", p + "autonegotiate"]);
    setSettingAvailable(p + "forced", !forced);
}

function fillMotherboardSide(side, fos) {
    var p = side + "_";
    var near = side === "local";
    var ee = 0x40;
    var role = mbRole(side);
    setRadioGroup(role.remote ? p + "boardconfig_remote" : p + "boardconfig_console", [p + "boardconfig_console", p + "boardconfig_remote"]);
    setRadioGroup(role.input ? p + "viddir_input" : p + "viddir_output", [p + "viddir_input", p + "viddir_output"]);

    if (near) {
        setSettingChecked("local_FOSMode", fos.on);
        setRadioGroup(fos.automatic ? "local_FOS_AutoMode" : "local_FOS_ManualMode", ["local_FOS_AutoMode", "local_FOS_ManualMode"]);
        setRadioGroup(fos.fiberA ? "local_FOS_FiberA" : "local_FOS_FiberB", ["local_FOS_FiberA", "local_FOS_FiberB"]);
        setSettingAvailable("local_FOSMode", fos.exists);
        ["local_FOS_AutoMode", "local_FOS_ManualMode", "local_FOS_FiberA", "local_FOS_FiberB"].forEach(function (id) {
            setSettingAvailable(id, fos.on);
        });
        setSettingText("local_video_threshold", String(getRegisterValue(ee, MB_REG.THRESHOLD, 16, "little")));
    }

    var revisionCode = mbRevisionCode(side);
    [1, 2].forEach(function (n) {
        var prefix = p + "CH" + n;
        var reg = MB_REG.SERIAL[side][n - 1];
        var cfg = mbByte(ee, reg);
        var setting = getSerialProtocolSetting(cfg);
        var protocolIds = MB_SERIAL_PROTOCOLS.map(function (s) { return prefix + "_" + s; });
        var protocol = { "TTL": "TTL", "RS-232": "232", "RS-422": "422" }[setting] || "485";
        setRadioGroup(prefix + "_" + { "TTL": "TTL", "232": "RS232", "422": "RS422", "485": "RS485" }[protocol], protocolIds);
        var delay = setting === "RS-485 (1ms)" ? "1ms" : (setting === "RS-485 (2us)" ? "2us" : "Prog");
        if (protocol !== "485") delay = (cfg & SERIAL_CFG.FIXED_DELAY) ? ((cfg & SERIAL_CFG.LONG_FIXED_DELAY) ? "1ms" : "2us") : "Prog";
        setRadioGroup(prefix + "_" + delay, MB_SERIAL_DELAYS.map(function (s) { return prefix + "_" + s; }));
        setSettingText(prefix + "_ProgramValue", String(Math.round(getRegisterValue(ee, reg + 1, 16, "little") * SERIAL_TIMEOUT_STEP_US)));
        setSettingChecked(prefix + "_120Term", (cfg & SERIAL_CFG.TERMINATION) !== 0);
        setSerialControlsAvailable(prefix, protocol, delay === "Prog");
        setSettingAvailable(prefix + "_TTL", revisionCode >= MB_SERIAL_NEW_HARDWARE);
    });

    var eth = mbByte(ee, MB_REG.ETHERNET[side]);
    MB_ADVERTISING.forEach(function (a) { setSettingChecked(p + a[0], (eth & a[1]) === 0); });
    setRadioGroup((eth & MB_ETH_MANUAL) ? p + "masterslave_manual" : p + "masterslave_automatic",
        [p + "masterslave_automatic", p + "masterslave_manual"]);
    setRadioGroup((eth & MB_ETH_MASTER) ? p + "masterpref" : p + "slavepref", [p + "masterpref", p + "slavepref"]);

    var link = mbByte(ee, MB_REG.LINK[side]);
    setSettingChecked(p + "HDGBE", (link & MB_LINK_GBE) !== 0);
    setSettingAvailable(p + "HDGBE", getBoardSpeed(mbByte(MB_FPGA0_PAGE[side], FPGA0_REG.MODE)) === "L1");
    mbShowNegotiation(side, (link & MB_LINK_FORCED) !== 0);
    if (near) {
        var sync = mbSyncOn();
        setSettingChecked("local_RLSSMode", sync);
        mbNearEthernetAvailable(!sync);
    }

    var types = mbByte(ee, MB_REG.LOW_SPEED[side]);
    for (var k = 1; k <= 4; k++) {
        var tl = (types & (1 << (k - 1))) !== 0;
        setRadioGroup(p + "lse" + k + (tl ? "_tl" : "_jr"), [p + "lse" + k + "_tl", p + "lse" + k + "_jr"]);
        if (!near) {
            setSettingAvailable(p + "lse" + k + "_tl", false);
            setSettingAvailable(p + "lse" + k + "_jr", false);
        }
    }

    var led = mbByte(ee, MB_REG.LED[side]);
    for (var h = 2; h <= 9; h++) {
        var output = (led & (1 << (h - 2))) !== 0;
        setRadioGroup(p + "J9" + h + (output ? "_output" : "_input"), [p + "J9" + h + "_input", p + "J9" + h + "_output"]);
        setSettingAvailable(p + "J9" + h + "_input", !(near && fos.on));
        setSettingAvailable(p + "J9" + h + "_output", !(near && fos.on));
    }
}

function mbNearEthernetIds() {
    return MB_ADVERTISING.map(function (a) { return "local_" + a[0]; })
        .concat(["local_masterslave_automatic", "local_masterslave_manual", "local_masterpref", "local_slavepref"]);
}

function mbNearEthernetAvailable(available) {
    mbNearEthernetIds().forEach(function (id) { setSettingAvailable(id, available); });
}

function dataRetrievalComplete() {
    savedSettings = {};
    var fos = mbFos();
    KMX_SIDES.forEach(function (side) { fillMotherboardSide(side, fos); });
    setSaveButtonEnabled(false);
}

function populateMotherboardSettings() {
    var pages = MB_SETTINGS_READ_PAGES.slice();
    // The fill needs both boards' FPGA status; a page opened without the
    // status pages before it reads them as well.
    [MB_FPGA0_PAGE.local, MB_FPGA0_PAGE.remote].forEach(function (page) {
        if (!i2cPagePresent("local", 0, page)) pages.push(page);
    });
    readAndFillSettings(pages, 0, dataRetrievalComplete);
}

function populateCachedSettings() {
    fillCachedSettings(dataRetrievalComplete);
}

function getProjectSettings() {
    requestProjectSettings();
}

/* ---- Change handlers ------------------------------------------------------------------------------------ */

function CardModeUpdated(el, other) { elementUpdated(el, other); }
function VideoDirectionUpdated(el, other) { elementUpdated(el, other); }
function FOSConfigUpdated(el, other) { elementUpdated(el, other); }
function PreferenceUpdated(el, other) { elementUpdated(el, other); }
function ManualAutoUpdated(el, other) { elementUpdated(el, other); }
function NegotiationUpdated(el, other) { elementUpdated(el, other); }
function LEDDirectionUpdated(el, other) { elementUpdated(el, other); }
function BTUpdated(el) { elementUpdated(el); }
function GBEUpdated(el) { elementUpdated(el); }
function TerminationUpdated(el) { elementUpdated(el); }

function ErrorThresholdUpdated(el) {
    validateSettingNumber(el);
    elementUpdated(el);
}

function CustomTimeoutUpdated(el) {
    validateSettingNumber(el);
    elementUpdated(el);
}

function FOSModeUpdated(el) {
    el = settingsElement(el);
    var on = !!(el && el.checked);
    ["local_FOS_AutoMode", "local_FOS_ManualMode", "local_FOS_FiberA", "local_FOS_FiberB"].forEach(function (id) {
        setSettingAvailable(id, on);
    });
    for (var h = 2; h <= 9; h++) {
        setSettingAvailable("local_J9" + h + "_input", !on);
        setSettingAvailable("local_J9" + h + "_output", !on);
    }
    elementUpdated(el);
}

function RLSSUpdated(el) {
    el = settingsElement(el);
    var on = !!(el && el.checked);
    if (on) mbNearEthernetIds().forEach(restoreSavedSetting);
    mbNearEthernetAvailable(!on);
    elementUpdated(el);
}

// The far board's low-speed types follow the near board's.
function LSEConfigurationUpdated(el, other, k) {
    el = settingsElement(el);
    elementUpdated(el, other);
    var nearTl = settingsElement("local_lse" + k + "_tl");
    var farTl = settingsElement("remote_lse" + k + "_tl");
    var farJr = settingsElement("remote_lse" + k + "_jr");
    if (!nearTl || !farTl || !farJr) return;
    farTl.checked = !!nearTl.checked;
    farJr.checked = !nearTl.checked;
    elementUpdated(nearTl.checked ? farTl : farJr, nearTl.checked ? farJr : farTl);
}

// Channel ids: 1 near channel 1, 2 near channel 2, 3 far channel 1, 4 far channel 2.
function mbChannelPrefix(channel) {
    channel = Number(channel);
    return (channel <= 2 ? "local" : "remote") + "_CH" + (channel <= 2 ? channel : channel - 2);
}

function ProtocolUpdated(el, o1, o2, o3, channel) {
    el = settingsElement(el);
    var prefix = mbChannelPrefix(channel);
    var value = el ? String(el.value) : "";
    var prog = settingsElement(prefix + "_Prog");
    setSerialControlsAvailable(prefix, value, !!(prog && prog.checked));
    elementUpdated(el, o1, o2, o3);
}

function TimeoutConfigUpdated(el, e2, e3, channel) {
    el = settingsElement(el);
    setSettingAvailable(mbChannelPrefix(channel) + "_ProgramValue", !!el && String(el.value) === "prog");
    elementUpdated(el, e2, e3);
}

/* ---- Saving -------------------------------------------------------------------------------------------------- */

function saveSettings() {
    saveSettingsPrompt(function () {
        writeAlteredProjectSettings();
        window.qtobj.save_project("false");
        var cmds;
        try {
            cmds = getSaveCmds([]);
        } catch (e) {
            logRuntimeError("building the settings commands", e);
            alertDialog("ERROR", SETTINGS_SAVE_FAILED_TEXT);
            updateSaveButton();
            return;
        }
        disableReturnOption();
        saveMotherboardSettings(cmds);
    });
}

function saveMotherboardSettings(cmds) {
    sendSettingsCommands(cmds, MB_WRITE_PAUSE_MS);
}

/* ---- Page start ---------------------------------------------------------------------------------------------- */

function motherboardStatusAddress() {
    var module = getQueryStringParam("module");
    return MB_STATUS_ADDRESS + (module ? "?module=" + encodeURIComponent(module) : "");
}

function startMotherboardSettingsPage() {
    startSettingsPage(populateMotherboardSettings, populateCachedSettings, motherboardStatusAddress());
}

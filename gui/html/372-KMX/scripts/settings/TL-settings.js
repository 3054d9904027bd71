/*
 * 372-TL settings page: the serial channels, card mode and LED option of
 * the TL cards at one low-speed position of both boards.
 *
 * Every write goes to the near card's status page S; the far card's
 * settings go to its registers there and reach the far card through the
 * trigger. Loaded after misc.js, querystring.js, enumerations.js and
 * TL-enumerations.js; the command list is a pure function of the store and
 * the control state.
 */

var TL_SETTINGS_READ_PAUSE_MS = 50;
var TL_SETTINGS_WRITE_PAUSE_MS = 1000;
var TL_SERIAL_PROTOCOLS = ["TTL", "RS232", "RS422", "RS485"];
var TL_SERIAL_DELAYS = ["2us", "1ms", "Prog"];

function tlPagePosition() {
    return cardSettingsPagePosition(2);
}

function tlChannelIds(side, n) {
    var prefix = side + "_TLCH" + n;
    return TL_SERIAL_PROTOCOLS.concat(TL_SERIAL_DELAYS, ["ProgramValue", "120Term"]).map(function (s) {
        return prefix + "_" + s;
    });
}

// Time-out text in µs → count: above 0xFFFF steps 0xFFFF, below 2 µs 2.
function tlTimeoutCount(text) {
    var us = parseSettingNumber(text);
    if (us === null) us = 0;
    if (us > 0xFFFF * TL_TIMEOUT_STEP_US) return 0xFFFF;
    if (us < 2) return 2;
    return Math.round(us / TL_TIMEOUT_STEP_US);
}

// The command list for the card at `card` (1 to 4): unlock, LED option,
// card mode and serial channels per side with their triggers, lock.
function buildTLSaveCommands(state, card) {
    var list = [];
    var v = function (id) { return state.values[id]; };
    var S = getStatusPage(2, card, "local");
    load_singlecmd(list, S, TL_REG.LOCK, TL_UNLOCK_CODE);

    KMX_SIDES.forEach(function (side) {
        var near = side === "local";
        var p = side + "_";
        var page = getStatusPage(2, card, side);

        if (near && anyAltered(state, ["local_panelconfig_default", "local_panelconfig_panel"])) {
            load_singlecmd(list, S, TL_REG.LED_OPTION_VALUE, v("local_panelconfig_panel") ? 0x01 : 0x00);
            [0x00, TL_LED_OPTION_TRIGGER, 0x00].forEach(function (value) { load_singlecmd(list, S, TL_REG.TRIGGER, value); });
        }

        if (anyAltered(state, [p + "boardconfig_console", p + "boardconfig_remote"])) {
            var mode = near ? (v("local_boardconfig_console") ? 0x01 : 0xFE) : 0x01;
            load_singlecmd(list, S, TL_REG.MODE_VALUE, mode);
            load_singlecmd(list, S, TL_REG.MODE_TRIGGER, 0x00);
            load_singlecmd(list, S, TL_REG.MODE_TRIGGER, 0x01);
        }

        var trigger = 0;
        for (var n = 1; n <= TL_CHANNELS; n++) {
            if (!anyAltered(state, tlChannelIds(side, n))) continue;
            var prefix = p + "TLCH" + n + "_";
            var config = 0, modeByte = 0;
            if (v(prefix + "RS485")) config = TL_SERIAL_CONFIG.RS485;
            else if (v(prefix + "RS422")) config = TL_SERIAL_CONFIG.RS422;
            else if (v(prefix + "RS232")) config = TL_SERIAL_CONFIG.RS232;
            else if (v(prefix + "TTL")) config = TL_SERIAL_CONFIG.TTL;
            var rs485 = !!v(prefix + "RS485");
            if (rs485 || v(prefix + "RS422")) config = v(prefix + "120Term") ? (config | 0x01) : (config & ~0x01);
            config = rs485 ? (config | TL_SERIAL_RS485_BIT) : (config & ~TL_SERIAL_RS485_BIT);
            if (rs485) modeByte = v(prefix + "1ms") ? TL_MODE_BYTE["1ms"] : (v(prefix + "Prog") ? TL_MODE_BYTE.prog : 0x00);
            var timeout = (rs485 && v(prefix + "Prog"))
                ? tlTimeoutCount(v(prefix + "ProgramValue"))
                : getRegisterValue(page, tlChannelRegister(n, near ? 0 : 4) + 1, 16, "little");
            load_quadracmd(list, S, TL_REG.STAGING + 8 * (n - 1) + (near ? 0 : 4), config, timeout, modeByte);
            trigger |= near ? (1 << (n - 1)) : (1 << (n + 7));
        }
        if (trigger !== 0) {
            load_doublecmd(list, S, TL_REG.TRIGGER, 0x0000);
            load_doublecmd(list, S, TL_REG.TRIGGER, trigger);
        }
    });

    load_singlecmd(list, S, TL_REG.LOCK, 0x00);
    return list;
}

function getSaveCmds(list) {
    return appendSettingsCommands(list, buildTLSaveCommands(collectSettingsState(), tlPagePosition().card));
}

/* ---- Filling --------------------------------------------------------------------------------------------- */

function fillTLSide(side, card) {
    var page = getStatusPage(2, card, side);
    var r = function (reg) { return getRegisterValue(page, reg, 8); };
    var p = side + "_";
    var console = (r(TL_REG.MODE) & 0x01) !== 0;
    setRadioGroup(console ? p + "boardconfig_console" : p + "boardconfig_remote", [p + "boardconfig_console", p + "boardconfig_remote"]);
    if (side === "remote") setSettingAvailable(p + "boardconfig_console", false);
    var panel = (r(TL_REG.LED_OPTION) & 0x01) !== 0;
    setRadioGroup(panel ? p + "panelconfig_panel" : p + "panelconfig_default", [p + "panelconfig_default", p + "panelconfig_panel"]);
    if (side === "remote") {
        setSettingAvailable(p + "panelconfig_default", false);
        setSettingAvailable(p + "panelconfig_panel", false);
    }
    for (var n = 1; n <= TL_CHANNELS; n++) {
        var prefix = p + "TLCH" + n;
        var reg = tlChannelRegister(n, console ? 0 : 4);
        var config = r(reg);
        var protocol = { "RS-232": "232", "RS-422": "422", "RS-485": "485", "TTL": "TTL" }[tlProtocol(config)] || "";
        var protocolIds = TL_SERIAL_PROTOCOLS.map(function (s) { return prefix + "_" + s; });
        if (protocol) {
            setRadioGroup(prefix + "_" + { "TTL": "TTL", "232": "RS232", "422": "RS422", "485": "RS485" }[protocol], protocolIds);
        } else {
            setValues.apply(null, [null].concat(protocolIds));
        }
        var kind = tlDelayKind(r(reg + 3));
        setRadioGroup(prefix + "_" + (kind === "prog" ? "Prog" : kind), TL_SERIAL_DELAYS.map(function (s) { return prefix + "_" + s; }));
        setSettingText(prefix + "_ProgramValue", String(Math.round(getRegisterValue(page, reg + 1, 16, "little") * TL_TIMEOUT_STEP_US)));
        setSettingChecked(prefix + "_120Term", (config & 0x01) !== 0);
        setSerialControlsAvailable(prefix, protocol, kind === "prog");
    }
}

function dataRetrievalComplete() {
    fillCardSettingsSides(tlPagePosition().card, fillTLSide);
}

function populateTLSettings() {
    var card = tlPagePosition().card;
    var pages = [getStatusPage(2, card, "local"), getStatusPage(2, card, "remote")];
    readAndFillSettings(pages, TL_SETTINGS_READ_PAUSE_MS, dataRetrievalComplete);
}

function populateCachedSettings() {
    fillCachedSettings(dataRetrievalComplete);
}

/* ---- Change handlers --------------------------------------------------------------------------------------- */

function panelUpdated(el, other) { elementUpdated(el, other); }
function CardModeUpdated(el, other) { elementUpdated(el, other); }
function TerminationUpdated(el) { elementUpdated(el); }

// `channel` is the control prefix's channel: side + "_TLCH" + n.
function TLSerialProtocolUpdated(el, o1, o2, o3, prefix) { serialProtocolUpdated(el, o1, o2, o3, prefix); }
function TLSerialTimeoutUpdated(el, e2, e3, prefix) { serialTimeoutUpdated(el, e2, e3, prefix); }
function TLCustomTimeoutUpdated(el) { serialCustomTimeoutUpdated(el); }

/* ---- Saving and page start ----------------------------------------------------------------------------------- */

function saveSettings() {
    saveCardSettings(function () { return getSaveCmds([]); }, TL_SETTINGS_WRITE_PAUSE_MS);
}

function saveTLSettings(cmds) {
    sendSettingsCommands(cmds, TL_SETTINGS_WRITE_PAUSE_MS);
}

function startTLSettingsPage() {
    startCardSettingsPage(tlPagePosition(), "TL Settings:", "LS", TL_CARD.statusAddress, populateTLSettings, populateCachedSettings);
}

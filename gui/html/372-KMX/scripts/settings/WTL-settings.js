/*
 * 372-WTL settings page: card mode, video channels, LED option and the four
 * serial channels of the WTL cards at one medium-speed position of both
 * boards.
 *
 * Every write goes to the near card's settings page (status page + 1); the
 * far card's settings reach it through its trigger registers. Loaded after
 * misc.js, querystring.js, enumerations.js and WTL-enumerations.js; the
 * command list is a pure function of the store and the control state.
 */

var WTL_SETTINGS_READ_PAUSE_MS = 50;
var WTL_SETTINGS_WRITE_PAUSE_MS = 1000;
var WTL_SERIAL_PROTOCOLS = ["TTL", "RS232", "RS422", "RS485"];
var WTL_SERIAL_DELAYS = ["2us", "1ms", "Prog"];
var WTL_ACTIVITY_SUFFIXES = ["TX", "RX", "TXRX"];

function wtlPagePosition() {
    return cardSettingsPagePosition(1);
}

function wtlChannelIds(side, n) {
    var prefix = side + "_WTLCH" + n + "_";
    return WTL_SERIAL_PROTOCOLS.concat(WTL_SERIAL_DELAYS, ["ProgramValue", "120Term"]).map(function (s) { return prefix + s; });
}

function wtlActivityIds(side, n) {
    return WTL_ACTIVITY_SUFFIXES.map(function (s) { return side + "_WTLCH" + n + "_" + s; });
}

function wtlConfigIds(side) {
    var p = side + "_";
    var ids = [p + "boardconfig_console", p + "boardconfig_remote", p + "header_a", p + "header_b"];
    [1, 2].forEach(function (n) { ids.push(p + "video" + n + "_enabled", p + "direction" + n + "_input", p + "direction" + n + "_output"); });
    for (var n = 1; n <= WTL_CHANNELS; n++) ids = ids.concat(wtlActivityIds(side, n));
    return ids;
}

// Time-out text in µs → count: above 0xFFFF steps 0xFFFF, below 2 µs 2.
function wtlTimeoutCount(text) {
    var us = parseSettingNumber(text);
    if (us === null) us = 0;
    if (us > 0xFFFF * WTL_TIMEOUT_STEP_US) return 0xFFFF;
    if (us < 2) return 2;
    return Math.round(us / WTL_TIMEOUT_STEP_US);
}

// The first configuration byte of a side: bit 0 remote, bits 1-4 the video
// channels (a disabled channel has neither bit), bit 5 serial channels
// enabled, bit 6 LED option B.
function wtlConfigByte(state, side) {
    var v = function (id) { return !!state.values[side + "_" + id]; };
    var b = WTL_CONFIG_SERIAL_ENABLED;
    if (v("boardconfig_remote")) b |= 0x01;
    [1, 2].forEach(function (n) {
        if (!v("video" + n + "_enabled")) return;
        b |= WTL_VIDEO_BITS[n].enabled;
        if (v("direction" + n + "_input")) b |= WTL_VIDEO_BITS[n].input;
    });
    if (v("header_b")) b |= WTL_OPTION_B;
    return b;
}

function wtlActivityByte(state, side) {
    var b = 0;
    for (var n = 1; n <= WTL_CHANNELS; n++) {
        var id = side + "_WTLCH" + n + "_";
        var kind = state.values[id + "TX"] ? "TX" : (state.values[id + "RX"] ? "RX" : "TXRX");
        b |= WTL_ACTIVITY_BITS[kind] << (2 * (n - 1));
    }
    return b;
}

function wtlSerialConfigByte(state, prefix) {
    var v = function (s) { return !!state.values[prefix + s]; };
    var b = WTL_SERIAL_BASE;
    if (v("TTL")) b |= 0x42;
    else if (v("RS232")) b |= 0x01;
    else if (v("RS422")) b |= 0x02;
    else if (v("RS485")) b |= v("1ms") ? 0x28 : (v("2us") ? 0x20 : 0x00);
    if ((v("RS422") || v("RS485")) && v("120Term")) b |= 0x04;
    return b;
}

// The command list for the card at `card`: unlock, per side the card
// configuration and the serial channels with their triggers, lock.
function buildWTLSaveCommands(state, card) {
    var list = [];
    var P = getStatusPage(1, card, "local") + 1;
    load_singlecmd(list, P, WTL_REG.LOCK, WTL_UNLOCK_CODE);

    KMX_SIDES.forEach(function (side) {
        var regs = WTL_SETTINGS_REG[side];
        var page = getStatusPage(1, card, side);
        if (anyAltered(state, wtlConfigIds(side))) {
            load_triplecmd_standard(list, P, regs.config, wtlConfigByte(state, side), WTL_CONFIG_SECOND, wtlActivityByte(state, side));
            load_singlecmd(list, P, regs.trigger, 0x00);
            load_singlecmd(list, P, regs.trigger, 0x01);
        }
        var trigger = 0;
        for (var n = 1; n <= WTL_CHANNELS; n++) {
            if (!anyAltered(state, wtlChannelIds(side, n))) continue;
            var prefix = side + "_WTLCH" + n + "_";
            var timeout = (state.values[prefix + "RS485"] && state.values[prefix + "Prog"])
                ? wtlTimeoutCount(state.values[prefix + "ProgramValue"])
                : getRegisterValue(page, wtlSerialRegister(n) + 1, 16, "little");
            load_triplecmd_Serial(list, P, regs.serialBase + 3 * (n - 1), wtlSerialConfigByte(state, prefix), timeout);
            trigger |= 1 << (n - 1);
        }
        if (trigger !== 0) {
            load_singlecmd(list, P, regs.serialTrigger, 0x00);
            load_singlecmd(list, P, regs.serialTrigger, trigger);
        }
    });

    load_singlecmd(list, P, WTL_REG.LOCK, 0x00);
    return list;
}

function getSaveCmds(list) {
    return appendSettingsCommands(list, buildWTLSaveCommands(collectSettingsState(), wtlPagePosition().card));
}

/* ---- Filling --------------------------------------------------------------------------------------------- */

function wtlDirectionAvailable(side, n, available) {
    setSettingAvailable(side + "_direction" + n + "_input", available);
    setSettingAvailable(side + "_direction" + n + "_output", available);
}

function fillWTLSide(side, card) {
    var page = getStatusPage(1, card, side);
    var r = function (reg) { return getRegisterValue(page, reg, 8); };
    var p = side + "_";
    var remote = (r(WTL_REG.MODE) & WTL_MODE_REMOTE) !== 0;
    setRadioGroup(remote ? p + "boardconfig_remote" : p + "boardconfig_console", [p + "boardconfig_console", p + "boardconfig_remote"]);
    var video = r(WTL_REG.VIDEO);
    [1, 2].forEach(function (n) {
        var enabled = (video & WTL_VIDEO_BITS[n].enabled) !== 0;
        setSettingChecked(p + "video" + n + "_enabled", enabled);
        var input = (video & WTL_VIDEO_BITS[n].input) !== 0;
        setRadioGroup(p + "direction" + n + (input ? "_input" : "_output"), [p + "direction" + n + "_input", p + "direction" + n + "_output"]);
        wtlDirectionAvailable(side, n, enabled);
    });
    setRadioGroup(wtlLedOption(video) === "B" ? p + "header_b" : p + "header_a", [p + "header_a", p + "header_b"]);

    var ttl = (r(0x05) & 0xF0) >= WTL_TTL_HARDWARE;
    var activity = r(WTL_REG.SERIAL_ACTIVITY);
    for (var n = 1; n <= WTL_CHANNELS; n++) {
        var prefix = p + "WTLCH" + n;
        var reg = wtlSerialRegister(n);
        var config = r(reg);
        var protocol = { "TTL": "TTL", "RS-232": "232", "RS-422": "422", "RS-485": "485" }[wtlProtocol(config)];
        setRadioGroup(prefix + "_" + { "TTL": "TTL", "232": "RS232", "422": "RS422", "485": "RS485" }[protocol],
            WTL_SERIAL_PROTOCOLS.map(function (s) { return prefix + "_" + s; }));
        var kind = wtlDelayKind(config);
        setRadioGroup(prefix + "_" + (kind === "prog" ? "Prog" : kind), WTL_SERIAL_DELAYS.map(function (s) { return prefix + "_" + s; }));
        setSettingText(prefix + "_ProgramValue", String(Math.round(getRegisterValue(page, reg + 1, 16, "little") * WTL_TIMEOUT_STEP_US)));
        setSettingChecked(prefix + "_120Term", (config & 0x04) !== 0);
        setSerialControlsAvailable(prefix, protocol, kind === "prog");
        setSettingAvailable(prefix + "_TTL", ttl);
        setRadioGroup(prefix + "_" + wtlActivity(activity, n), wtlActivityIds(side, n));
    }
}

function dataRetrievalComplete() {
    fillCardSettingsSides(wtlPagePosition().card, fillWTLSide);
}

function populateWTLSettings() {
    var card = wtlPagePosition().card;
    var near = getStatusPage(1, card, "local");
    readAndFillSettings([near, getStatusPage(1, card, "remote"), near + 1], WTL_SETTINGS_READ_PAUSE_MS, dataRetrievalComplete);
}

function populateCachedSettings() {
    fillCachedSettings(dataRetrievalComplete);
}

/* ---- Change handlers --------------------------------------------------------------------------------------- */

function CardModeUpdated(el, other) { elementUpdated(el, other); }
function videoDirectionUpdated(el, other) { elementUpdated(el, other); }
function headerUpdated(el, other) { elementUpdated(el, other); }
function LEDModeUpdated(el, o1, o2) { elementUpdated(el, o1, o2); }
function TerminationUpdated(el) { elementUpdated(el); }

// Channel ids: 1 and 2 near video 1 and 2, 3 and 4 far video 1 and 2.
function wtlVideoChannel(channel) {
    channel = Number(channel);
    return { side: channel <= 2 ? "local" : "remote", n: channel <= 2 ? channel : channel - 2 };
}

// The channel's direction radios follow its enable switch.
function videoEnableUpdated(el, channel) {
    el = settingsElement(el);
    var c = wtlVideoChannel(channel);
    wtlDirectionAvailable(c.side, c.n, !!(el && el.checked));
    elementUpdated(el);
}

// `prefix` is side + "_WTLCH" + n.
function ProtocolUpdated(el, o1, o2, o3, prefix) { serialProtocolUpdated(el, o1, o2, o3, prefix); }
function TimeoutConfigUpdated(el, e2, e3, prefix) { serialTimeoutUpdated(el, e2, e3, prefix); }
function CustomTimeoutUpdated(el) { serialCustomTimeoutUpdated(el); }

/* ---- Saving and page start ----------------------------------------------------------------------------------- */

function saveSettings() {
    saveCardSettings(function () { return getSaveCmds([]); }, WTL_SETTINGS_WRITE_PAUSE_MS);
}

function saveWTLSettings(cmds) {
    sendSettingsCommands(cmds, WTL_SETTINGS_WRITE_PAUSE_MS);
}

function startWTLSettingsPage() {
    startCardSettingsPage(wtlPagePosition(), "WTL Settings:", "MS", WTL_CARD.statusAddress, populateWTLSettings, populateCachedSettings);
}

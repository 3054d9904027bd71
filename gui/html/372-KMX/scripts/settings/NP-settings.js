/*
 * 372-NP settings page: card mode, expansion mode and the two copper ports
 * of the NP cards at one medium-speed position of both boards.
 *
 * Every write goes to the near card's settings page (status page + 1); the
 * far card's settings reach it through its trigger registers. Loaded after
 * misc.js, querystring.js, enumerations.js and NP-enumerations.js; the
 * command list is a pure function of the control state.
 */

var NP_SETTINGS_READ_PAUSE_MS = 50;
var NP_SETTINGS_WRITE_PAUSE_MS = 1000;
var NP_ADVERTISING = ["10BTFULL_enabled", "100BTFULL_enabled", "1000BTFULL_enabled", "10BTHALF_enabled", "100BTHALF_enabled"];

function npPagePosition() {
    return cardSettingsPagePosition(1);
}

function npAdvertisingIds(side, port) {
    return NP_ADVERTISING.map(function (s) { return side + "_" + s + "_CU" + port; });
}

function npMasterSlaveIds(side, port) {
    return ["auto", "manual", "master", "slave"].map(function (s) { return side + "_masterslave_" + s + "_CU" + port; });
}

function npNegotiationIds(side, port) {
    return [side + "AutomaticCU" + port, side + "ForcedCU" + port];
}

function npPortIds(side, port) {
    var ids = npAdvertisingIds(side, port).concat(npMasterSlaveIds(side, port), npNegotiationIds(side, port));
    if (side === "local") ids.push("RLSS_enabled_CU" + port);
    return ids;
}

// The command list for the card at `card`: unlock, per side the card
// configuration with its trigger and the copper ports with theirs, lock.
function buildNPSaveCommands(state, card) {
    var list = [];
    var v = function (id) { return !!state.values[id]; };
    var P = getStatusPage(1, card, "local") + 1;
    load_singlecmd(list, P, NP_REG.LOCK, NP_UNLOCK_CODE);

    KMX_SIDES.forEach(function (side) {
        var regs = NP_SETTINGS_REG[side];
        var p = side + "_";
        if (anyAltered(state, [p + "boardconfig_console", p + "boardconfig_remote", p + "expansion_single", p + "expansion_dual"])) {
            var config = NP_CONFIG_BASE | (v(p + "boardconfig_remote") ? 0x01 : 0) | (v(p + "expansion_dual") ? 0x10 : 0);
            load_singlecmd(list, P, regs.config, config);
            load_doublecmd(list, P, regs.config + 1, NP_CONFIG_WORD);
            load_singlecmd(list, P, regs.config + 3, 0x00);
            load_singlecmd(list, P, regs.config + 3, 0x01);
        }
        var trigger = 0;
        [1, 2].forEach(function (port) {
            if (!anyAltered(state, npPortIds(side, port))) return;
            var reg = regs.portBase + 3 * (port - 1);
            var bits = 0;
            NP_ADVERTISING.forEach(function (s) {
                if (!v(p + s + "_CU" + port)) bits |= NP_PORT_BITS[s];
            });
            if (v(p + "masterslave_master_CU" + port)) bits |= NP_PORT_MASTER;
            if (v(p + "masterslave_manual_CU" + port)) bits |= NP_PORT_MANUAL;
            var negotiation = v(side + "AutomaticCU" + port) ? 0x00 : NP_PORT_FORCED;
            if (side === "local" && v("RLSS_enabled_CU" + port)) negotiation |= NP_PORT_SYNC;
            load_singlecmd(list, P, reg, bits);
            load_singlecmd(list, P, reg + 1, negotiation);
            trigger |= 1 << (port - 1);
        });
        if (trigger !== 0) {
            load_singlecmd(list, P, regs.portTrigger, 0x00);
            load_singlecmd(list, P, regs.portTrigger, trigger);
        }
    });

    load_singlecmd(list, P, NP_REG.LOCK, 0x00);
    return list;
}

function getSaveCmds(list) {
    return appendSettingsCommands(list, buildNPSaveCommands(collectSettingsState(), npPagePosition().card));
}

/* ---- Filling --------------------------------------------------------------------------------------------- */

function npPortControlsAvailable(side, port, available) {
    npAdvertisingIds(side, port).concat(npMasterSlaveIds(side, port)).forEach(function (id) {
        setSettingAvailable(id, available);
    });
}

function fillNPSide(side, card) {
    var page = getStatusPage(1, card, side);
    var r = function (reg) { return getRegisterValue(page, reg, 8); };
    var p = side + "_";
    var remote = (r(NP_REG.MODE) & NP_MODE_REMOTE) !== 0;
    setRadioGroup(remote ? p + "boardconfig_remote" : p + "boardconfig_console", [p + "boardconfig_console", p + "boardconfig_remote"]);
    var dual = (r(NP_REG.EXPANSION) & NP_DUAL) !== 0;
    setRadioGroup(dual ? p + "expansion_dual" : p + "expansion_single", [p + "expansion_single", p + "expansion_dual"]);

    [1, 2].forEach(function (port) {
        var map = NP_PORTS[port];
        var config = r(map.config);
        var sync = side === "local" && npSyncOn(config);
        if (side === "local") setSettingChecked("RLSS_enabled_CU" + port, sync);

        var forced = (config & NP_PORT_FORCED) !== 0;
        var row = pageElement(side + "ForcedCU" + port + "row");
        if (row) {
            if (forced) removeClassName(row, "hidden"); else addClassName(row, "hidden");
        }
        var negotiation = npNegotiationIds(side, port);
        setRadioGroup(forced ? negotiation[1] : negotiation[0], negotiation);
        setSettingAvailable(negotiation[1], !forced);

        var low = r(map.adv4Low), high = r(map.adv4High), reg9 = r(map.adv9High);
        var advertised = {
            "10BTFULL_enabled": (low & 0x40) !== 0,
            "100BTFULL_enabled": (high & 0x01) !== 0,
            "1000BTFULL_enabled": (reg9 & 0x02) !== 0,
            "10BTHALF_enabled": (low & 0x20) !== 0,
            "100BTHALF_enabled": (low & 0x80) !== 0
        };
        NP_ADVERTISING.forEach(function (s) { setSettingChecked(p + s + "_CU" + port, advertised[s]); });
        var ms = npMasterSlaveIds(side, port);
        setRadioGroup((reg9 & 0x10) ? ms[1] : ms[0], [ms[0], ms[1]]);
        setRadioGroup((reg9 & 0x08) ? ms[2] : ms[3], [ms[2], ms[3]]);
        npPortControlsAvailable(side, port, !sync);
    });
}

function dataRetrievalComplete() {
    fillCardSettingsSides(npPagePosition().card, fillNPSide);
}

function populateNPSettings() {
    var card = npPagePosition().card;
    var near = getStatusPage(1, card, "local");
    readAndFillSettings([near, getStatusPage(1, card, "remote"), near + 1], NP_SETTINGS_READ_PAUSE_MS, dataRetrievalComplete);
}

function populateCachedSettings() {
    fillCachedSettings(dataRetrievalComplete);
}

/* ---- Change handlers --------------------------------------------------------------------------------------- */

function BTUpdated(el) { elementUpdated(el); }
function ExpansionUpdated(el, other) { elementUpdated(el, other); }
function CardModeUpdated(el, other) { elementUpdated(el, other); }
function ManualAutoUpdated(el, other) { elementUpdated(el, other); }
function PreferenceUpdated(el, other) { elementUpdated(el, other); }
function NegotiationUpdated(el, other) { elementUpdated(el, other); }

// Sync on: the port's near advertising switches and master/slave radios go
// back to their saved states and become unavailable; off: available again.
function RLSSUpdated(el, port) {
    el = settingsElement(el);
    var on = !!(el && el.checked);
    if (on) npAdvertisingIds("local", port).concat(npMasterSlaveIds("local", port)).forEach(restoreSavedSetting);
    npPortControlsAvailable("local", port, !on);
    elementUpdated(el);
}

/* ---- Saving and page start ----------------------------------------------------------------------------------- */

function saveSettings() {
    saveCardSettings(function () { return getSaveCmds([]); }, NP_SETTINGS_WRITE_PAUSE_MS);
}

function saveNPSettings(cmds) {
    sendSettingsCommands(cmds, NP_SETTINGS_WRITE_PAUSE_MS);
}

function startNPSettingsPage() {
    startCardSettingsPage(npPagePosition(), "NP Settings:", "MS", NP_CARD.statusAddress, populateNPSettings, populateCachedSettings);
}

/*
 * 372-WQN2 engineering page: the factory status of the card, the stored
 * pages in the register grid, and data snapshots.
 *
 * Loaded after qtcomms.js, misc.js, WQN-enumerations.js and the 372-KMX
 * advanced page's script, whose snapshot operations (save_register_data,
 * restore_register_data), stored-page reader (readi2c, populateTable), hex
 * field keys and file metadata this page uses with the board type "WQN2".
 * The page reads its pages continuously, like the main view, and decodes
 * them once per page load.
 */

var ADVANCED_BOARD_TYPE = "WQN2";
var WQN_MAIN_VIEW_ADDRESS = "qrc:/html/372-WQN2/main-view.html";

var WQN_ENGINEERING_REFRESH = [
    "i", "t",
    "u 77,01.", "v 57 00 0100",
    "u 77,02.", "v 50 00 0100",
    "u 77,02.", "v 51 00 0100"
];

/* ---- Factory status ----------------------------------------------------------------------------- */

// The factory status texts from the status words: { element id: text }.
function wqnFactoryStatus() {
    var modes = getRegisterValue(idata, 5, eightBit);
    var first = getRegisterValue(tdata, 1, eightBit);
    var second = getRegisterValue(tdata, 2, eightBit);
    return {
        uC_Diag_Status: wqnDiagnosticText(getRegisterValue(idata, 1, eightBit)),
        EEPROM_WP_Status: BitisSet(modes, bit1) ? "Enabled" : "Disabled",
        PullDown_Resistor: BitisSet(modes, bit2) ? "Not Installed" : "Installed",
        Cause_LastReset: wqnResetCauseText(first, second),
        Reset_Code: wqnResetCodeText(first, second),
        Mux_Address: wqnMuxAddressText(getRegisterValue(idata, 0, sixteenBit, "little"))
    };
}

function wqnDiagnosticText(code) {
    return Object.prototype.hasOwnProperty.call(UC_DIAG_STATUS, code) ? UC_DIAG_STATUS[code] : UC_DIAG_UNKNOWN;
}

function wqnResetCauseText(first, second) {
    if (Object.prototype.hasOwnProperty.call(RESET_CAUSE_FIRST, first)) return RESET_CAUSE_FIRST[first];
    if (Object.prototype.hasOwnProperty.call(RESET_CAUSE_SECOND, second)) return RESET_CAUSE_SECOND[second];
    return RESET_CAUSE_UNKNOWN;
}

// "0x" followed by the second and then the first reset-status byte, lower case.
function wqnResetCodeText(first, second) {
    return "0x" + toHex2(second).toLowerCase() + toHex2(first).toLowerCase();
}

function wqnMuxAddressText(value) {
    return "0x" + zeropad(Number(value).toString(16), 2, "0");
}

function wqnEngineeringReady() {
    return i2cPagePresent("local", 0, idata) && i2cPagePresent("local", 0, tdata) &&
        i2cPagePresent("local", 0, WQN_EEPROM);
}

function wqnEnableButton(id) {
    var button = pageElement(id);
    if (!button) return;
    button.disabled = false;
    if (button.dataset) delete button.dataset.shouldbedisabled;
    if (typeof button.removeAttribute === "function") button.removeAttribute("data-shouldbedisabled");
}

// Fills the factory status once, enables reading and saving, and leaves
// the page without further specs.
var wqnEngineeringLoadingSpec = {
    id: "preload_data",
    translate: function () {
        if (window.wqn_page_loaded || !wqnEngineeringReady()) return {};
        window.wqn_page_loaded = true;
        var spinner = pageElement("preload_data");
        if (typeof spinner.removeAttribute === "function") spinner.removeAttribute("id");
        spinner.id = "";
        var status = wqnFactoryStatus();
        Object.keys(status).forEach(function (id) {
            var cell = pageElement(id);
            if (cell) cell.textContent = status[id];
        });
        wqnEnableButton("read-btn");
        wqnEnableButton("save-button");
        window.specs.elements = [];
        return { "class": "fa fa-fw" };
    }
};

window.specs = {
    dataset: {
        oneshot: { local: [[]], remote: [[]] },
        refresh: { local: [WQN_ENGINEERING_REFRESH.slice()], remote: [[]] }
    },
    elements: [wqnEngineeringLoadingSpec]
};

/* ---- Page start ------------------------------------------------------------------------------------ */

function wqnBindBackButton() {
    var back = pageElement("backButton");
    if (back) back.onclick = function () { window.location = WQN_MAIN_VIEW_ADDRESS; };
}

// Enabling the page again (setPageDisabled) points "Back" at the 372-KMX
// stack view; on this page it returns to the 372-WQN2 main view.
window.on_page_disabled = function (disabled) {
    if (!disabled) wqnBindBackButton();
};

function wqnEngineeringStart() {
    wqnBindBackButton();
    window.on_board_enabled = function (enabled) {
        if (!enabled) return;
        if (!window.wqn_page_loaded) setElementClass("preload_data", "fa fa-refresh fa-spin");
        startMediaConverterDataRefresh();
    };
    var offline = offlineModeEnabled();
    if (!offline) window.on_board_enabled(window.board_enabled);
    loadCachedMediaConverteri2c();
    if (offline) fillFileMetadata();
    if (typeof document !== "undefined" && document.body) document.body.style.visibility = "visible";
}

// Called at the end of the page body.
function wqnEngineeringMain() {
    init_qtcomms(wqnEngineeringStart);
}

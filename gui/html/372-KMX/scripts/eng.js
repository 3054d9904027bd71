/*
 * 372-KMX engineering page: internal counters of both main boards (video,
 * serial and Ethernet buffer levels and packet counts) and of the NP cards
 * in the medium-speed positions, with the statistics resets.
 *
 * Loaded after qtcomms.js, misc.js, enumerations.js and common.js. The
 * value table and the decoders are top-level and pure; the page's element
 * specs are built from them when the page starts.
 */

/* ---- Constant table ------------------------------------------------------------------------------ */

var ENG_SETTINGS_ADDRESS = "qrc:/html/372-KMX/settings/eng-settings.html";
var ENG_REFRESH_PAGES = [0x42, 0x43, 0x41, 0x62, 0x63, 0x61, 0x40, 0x60];
var ENG_NP_STATUS_PAGES = [0x4A, 0x4C, 0x4E, 0x50];

// Main board values: id suffix, the page and register per side (absent =
// not shown on that side), and how the value is read.
var ENG_BOARD_VALUES = [
    { suffix: "_eq_gain", local: [0x40, 0x01], remote: [0x60, 0x01], bit: 0x10, on: "BOOST", off: "AUTO" },
    { suffix: "_eq_bypass", local: [0x40, 0x01], remote: [0x60, 0x01], bit: 0x20, on: "ENABLED", off: "DISABLED" },
    { suffix: "_sq_adjust", local: [0x40, 0x01], remote: [0x60, 0x01], bit: 0x40, on: "ENABLED", off: "DISABLED" },
    { suffix: "_BFL_rx", local: [0x42, 0x32], remote: [0x62, 0x30], bits: 16 },
    { suffix: "_BFL_after_write", local: [0x42, 0x42], bits: 16 },
    { suffix: "_BFL_EOP_count", local: [0x42, 0xBA], bits: 16 },
    { suffix: "_clock_count", local: [0x42, 0x52], remote: [0x62, 0x50], bits: 16 },
    { suffix: "_rx_errors", local: [0x42, FPGA0_REG.RX_ERRORS], remote: [0x62, FPGA0_REG.RX_ERRORS], count: opticalRxErrorCount },
    { suffix: "_pixco_count", local: [0x42, 0x5C], signed21: true },
    { suffix: "_serial_txfilllevel", local: [0x42, 0x2C], remote: [0x62, 0x2C], bits: 16 },
    { suffix: "_serial_rxfilllevel", local: [0x42, 0x2E], remote: [0x62, 0x2E], bits: 16 },
    { suffix: "_serial_rxfilllevel_afterwrite", local: [0x42, 0x40], remote: [0x62, 0x40], bits: 16 },
    { suffix: "_serial_eopcount", local: [0x42, 0xB8], remote: [0x62, 0xB8], bits: 16 },
    { suffix: "_serialstatus_packetizer", local: [0x42, 0xD0], remote: [0x62, 0xD0], bits: 16 },
    { suffix: "_serialstatus_rxreadallowed", local: [0x42, 0xD2], remote: [0x62, 0xD2], bits: 16 },
    { suffix: "_eth_txfilllevel", local: [0x42, 0x3C], remote: [0x62, 0x3C], bits: 16 },
    { suffix: "_eth_rxfilllevel", local: [0x42, 0x3E], remote: [0x62, 0x3E], bits: 16 },
    { suffix: "_optic_PacketCount", local: [0x42, 0x48], remote: [0x62, 0x48], bits: 32 },
    { suffix: "_eth_PacketCount", local: [0x42, 0x4C], remote: [0x62, 0x4C], bits: 32 }
];

// NP counters per copper port: id suffix, registers of port 1 and 2, width.
var ENG_NP_VALUES = [
    { suffix: "_rxBFL", regs: [0x20, 0x22], bits: 16 },
    { suffix: "_txBFL", regs: [0x24, 0x26], bits: 16 },
    { suffix: "_PC", regs: [0x2A, 0x2C], bits: 16 },
    { suffix: "_PD", regs: [0xB5, 0xB9], bits: 32 }
];

/* ---- Decoders ------------------------------------------------------------------------------------ */

// The text of a main board value from the store.
function engBoardValueText(row, side) {
    var at = row[side];
    if (row.bit !== undefined) return BitSet(at[0], at[1], row.bit) ? row.on : row.off;
    if (row.count) return String(row.count(at[0]));
    if (row.signed21) return String(getSigned21Bit(at[0], at[1]));
    if (row.bits === 32) return String(getRegisterValue(at[0], at[1], 32, "little"));
    return String(getRegisterValue(at[0], at[1], 16, "little"));
}

function engNpStatusPage(n, side) {
    return ENG_NP_STATUS_PAGES[n - 1] + (side === "remote" ? KMX_FAR_OFFSET : 0);
}

// An NP stands at near MS n (its status page reports identity 0x16).
function engNpPresent(n) {
    var S = engNpStatusPage(n, "local");
    return kmxPagePresent(S) && kmxByte(S, CARD_IDENTITY_REG) === CARD_IDENTITY.NP;
}

// The text of one NP counter, or "N/A" without an NP (or before the far card's page arrived).
function engNpValueText(row, side, n, port) {
    if (!engNpPresent(n)) return "N/A";
    var page = engNpStatusPage(n, side);
    if (!kmxPagePresent(page)) return "N/A";
    return String(getRegisterValue(page, row.regs[port - 1], row.bits, "little"));
}

/* ---- Element specs ------------------------------------------------------------------------------- */

function engBoardSpecs() {
    var specs = [];
    KMX_SIDES.forEach(function (side) {
        ENG_BOARD_VALUES.forEach(function (row) {
            if (!row[side]) return;
            specs.push({
                id: side + row.suffix,
                pages: [row[side][0]],
                translate: function () { return textResult(engBoardValueText(row, side)); }
            });
        });
    });
    return specs;
}

// The NP table runs on every read of FPGA0.
function engNpSpecs() {
    var specs = [];
    KMX_SIDES.forEach(function (side) {
        for (var n = 1; n <= 4; n++) {
            [1, 2].forEach(function (port) {
                ENG_NP_VALUES.forEach(function (row) {
                    var ms = n;
                    specs.push({
                        id: side + "_NP_MS" + ms + "CU" + port + row.suffix,
                        page: KMX_NEAR_PAGES.FPGA0,
                        translate: function () { return textResult(engNpValueText(row, side, ms, port)); }
                    });
                });
            });
        }
    });
    return specs;
}

// Adds the status pages of the NP cards found to the refresh; true when any was added.
function engAddNpPages(dataset) {
    var list = dataset.refresh.local[0];
    var added = false;
    for (var n = 1; n <= 4; n++) {
        if (!engNpPresent(n)) continue;
        [engNpStatusPage(n, "local"), engNpStatusPage(n, "remote")].forEach(function (page) {
            if (list.indexOf(page) < 0) {
                list.push(page);
                added = true;
            }
        });
    }
    return added;
}

function engLoaded() {
    window.kmx_page_loaded = true;
    var spinner = pageElement("preload_data");
    if (spinner) {
        spinner.className = "initial";
        spinner.removeAttribute("id");
        spinner.id = "";
    }
    if (!offlineModeEnabled()) {
        kmxEnableButton("reset_local_statistics", function () { resetStatistics("local", 0); });
        kmxEnableButton("reset_remote_statistics", function () { resetStatistics("remote", 0); });
    }
    kmxEnableButton("settings_button", function () { window.location = ENG_SETTINGS_ADDRESS; });
    kmxSwitchToSpecs(engBoardSpecs().concat(engNpSpecs()));
    if (engAddNpPages(window.specs.dataset)) {
        ["local_NP_table", "remote_NP_table"].forEach(function (id) { removeClassName(pageElement(id), "hidden"); });
        startDataRefresh();
    }
}

function engPageSpecs() {
    return {
        dataset: {
            oneshot: { local: [ENG_NP_STATUS_PAGES.slice()], remote: [[]] },
            refresh: { local: [ENG_REFRESH_PAGES.slice()], remote: [[]] }
        },
        elements: [{ pages: ENG_REFRESH_PAGES.slice(), operation: engLoaded }]
    };
}

function startEngineeringPage() {
    window.specs = engPageSpecs();
    kmxStartStatusPage();
}

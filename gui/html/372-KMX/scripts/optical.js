/*
 * 372-KMX optical link page: the optical module of each main board and the
 * link summary.
 */

var OPTICAL_PAGES = [0x42, 0x62, 0x38, 0x39, 0x58, 0x59];

// Power text: minus infinity (no light) shows as such, not as a number.
function dbmText(v, decimals) {
    if (isFinite(v)) return v.toFixed(decimals);
    return v === -Infinity ? "&minus;&infin;" : "N/A";
}

// A level as this page shows it: one decimal padded by SignificantDigits, then the unit.
function opticalLevelText(v, unit) {
    if (!isFinite(v)) return dbmText(v, 1) + unit;
    return SignificantDigits(v.toFixed(1)) + unit;
}

// The optical module's transmit wavelength (A0 60-61) in nm, and its serial
// number (A0 68-83, every byte kept).
function opticalWavelengthNm(a0) {
    return getRegisterValue(a0, 60, 16, "big");
}

function opticalSerialNumber(a0) {
    return rawText(kmxBytes(a0, 68, 16));
}

// The measured quantities of the optical page: suffixes of value, lamp and
// limits, the unit, and how to read the value.
var OPTICAL_QUANTITIES = [
    { kind: "temperature", value: "_temp_value", lamp: "_temp_status", low: "TempLowLimit", high: "TempHighLimit", unit: "&deg;C",
        read: function (a0, a2) { return sffTemperatureC(a0, a2); },
        text: function (v) { return v.toFixed(1) + "&deg;C"; } },
    { kind: "voltage", value: "_voltage_value", lamp: "_voltage_status", low: "VoltLowLimit", high: "VoltHighLimit", unit: " V",
        read: function (a0, a2) { return sffVoltageV(a0, a2); },
        text: function (v) { return (v >= 0 ? "+" : "") + v.toFixed(1) + " V"; } },
    { kind: "txPower", value: "_tx_power", lamp: "_tx_power_status", low: "TxLowLimit", high: "TxHighLimit", unit: " dBm",
        read: function (a0, a2) { return getTxPower(a0, a2); },
        text: function (v) { return dbmText(v, 2) + " dBm"; } },
    { kind: "rxPower", value: "_rx_power", lamp: "_rx_power_status", low: "RxLowLimit", high: "RxHighLimit", unit: " dBm",
        read: function (a0, a2) { return getRxPower(a0, a2); },
        text: function (v) { return dbmText(v, 2) + " dBm"; } },
    { kind: "bias", value: "_bias", lamp: "_bias_status", low: "BiasLowLimit", high: "BiasHighLimit", unit: " mA",
        read: function (a0, a2) { return sffBiasMa(a0, a2); },
        text: function (v) { return v.toFixed(1) + " mA"; } }
];

function opticalSpecs(side) {
    var p = kmxPages(side);
    var prefix = side + "_sfp1";
    var optics = [p.A0, p.A2];
    var specs = [];
    var add = function (suffix, pages, translate) { specs.push({ id: prefix + suffix, pages: pages, translate: translate }); };
    var fitted = function () { return opticalModuleFitted(side); };

    add("_link_status", [p.FPGA0], function () {
        return { "class": BitSet(p.FPGA0, FPGA0_REG.STATUS, STATUS_BIT.LINK_VALID) ? "status off" : "status good" };
    });
    add("_link_faulted", [p.FPGA0], function () {
        return { "class": BitSet(p.FPGA0, FPGA0_REG.STATUS, STATUS_BIT.LINK_FAULT) ? "status off" : "status error" };
    });
    OPTICAL_QUANTITIES.forEach(function (q) {
        add(q.value, optics, function () {
            return { innerHTML: fitted() ? q.text(q.read(p.A0, p.A2)) : "N/A" };
        });
        add(q.lamp, optics, function () {
            if (!fitted()) return { "class": "status off" };
            return { "class": getStatusClass.apply(null, [q.read(p.A0, p.A2)].concat(sffLevels(p.A0, p.A2, q.kind))) };
        });
        [[q.low, 1], [q.high, 0]].forEach(function (limit) {
            add(limit[0], optics, function () {
                return { innerHTML: fitted() ? opticalLevelText(sffLevels(p.A0, p.A2, q.kind)[limit[1]], q.unit) : "N/A" };
            });
        });
    });
    add("_tx_wavelength", [p.A0], function () {
        return { innerHTML: fitted() ? opticalWavelengthNm(p.A0) + " nm" : "N/A" };
    });
    add("_serial_number", [p.A0], function () {
        return { innerHTML: fitted() ? escapeHtml(opticalSerialNumber(p.A0)) : "N/A" };
    });
    add("_link_loss_count", [p.FPGA0], function () { return { innerHTML: String(linkLossCount(p.FPGA0)) }; });
    add("_crc_err_count", [p.FPGA0], function () { return { innerHTML: String(crcErrorCount(p.FPGA0)) }; });
    return specs;
}

function opticalLinkSpecs() {
    var near = kmxPages("local"), far = kmxPages("remote");
    var status = function (id, fpga0) {
        return { id: id, page: fpga0, translate: function () {
            return { "class": opticalLinkUp(fpga0) ? "status good" : "status error" };
        } };
    };
    var loss = function (id, tx, rx, txSide, rxSide) {
        return { id: id, pages: [tx.A0, tx.A2, rx.A0, rx.A2], translate: function () {
            var value = kmxLinkLossDb(txSide, rxSide);
            return value === null ? {} : { innerHTML: opticalPageLossText(value) };
        } };
    };
    return [
        status("outbound_link1_status", near.FPGA0), status("inbound_link1_status", far.FPGA0),
        loss("outbound_link1_loss", near, far, "local", "remote"), loss("inbound_link1_loss", far, near, "remote", "local")
    ];
}

function opticalSection(side) {
    var rows = [["Link", "", "", { l: "_link_status" }, ""], ["Link Fault", "", "", { l: "_link_faulted" }, ""]];
    var labels = { temperature: "Temperature", voltage: "Voltage", txPower: "Tx Power", rxPower: "Rx Power", bias: "Bias" };
    OPTICAL_QUANTITIES.forEach(function (q) {
        rows.push([labels[q.kind], { t: "ND", tid: q.low }, { t: "ND", tid: q.high }, { l: q.lamp }, { v: q.value }]);
    });
    [["Tx Wavelength", "_tx_wavelength"], ["Link Loss Count", "_link_loss_count"], ["CRC Error Count", "_crc_err_count"],
        ["Serial Number", "_serial_number"], ["Data Rate", "_data_rate"]].forEach(function (r) {
        rows.push([r[0], "", "", "", { v: r[1] }]);
    });
    return kmxSectionHtml(side + "_sfp1", {
        title: "SFP #1", cols: ["28%", "19%", "19%", "10%", "24%"], head: ["", "Low Limit", "High Limit", "", "Value"], rows: rows
    });
}

function buildOpticalColumns() {
    KMX_SIDES.forEach(function (side) {
        var column = pageElement(side + "_statistics");
        column.innerHTML = "<h2>" + KMX_SIDE_NAMES[side] + " KMX <small>" + (side === "local" ? "CONSOLE" : "REMOTE") + "</small></h2>" +
            opticalSection(side);
    });
}

window.specs = {
    dataset: {
        oneshot: { local: [[], []], remote: [[], []] },
        refresh: { local: [OPTICAL_PAGES.slice(), []], remote: [[], []] }
    },
    elements: [
        kmxLoadingSpec(OPTICAL_PAGES, function () {
            if (!offlineModeEnabled()) {
                kmxEnableButton("reset_local_statistics", function () { resetStatistics("local", 0); });
                kmxEnableButton("reset_remote_statistics", function () { resetStatistics("remote", 0); });
            }
            kmxSwitchToSpecs(opticalSpecs("local").concat(opticalSpecs("remote"), opticalLinkSpecs()));
        })
    ]
};

// Called at the end of the page body.
function kmxOpticalMain() {
    buildOpticalColumns();
    kmxStartStatusPage();
}

/*
 * 372-KMX main board status page: both main boards side by side.
 */

var MOTHERBOARD_PAGES = [0x38, 0x39, 0x58, 0x59, 0x40, 0x41, 0x42, 0x43, 0x44, 0x60, 0x61, 0x62, 0x63, 0x64];
var DEG_C = "&deg;C";

/* ---- Decoders of one side (store readers) ------------------------------------------------ */

function otherSide(side) { return side === "local" ? "remote" : "local"; }

function cardModeRemote(side) {
    var p = kmxPages(side);
    var info = kmxRevisionInfo(side);
    if (info.newLayout) return BitSet(p.EEPROM6, EEPROM6_REG.ROLE, 0x01);
    if (info.fpgaRevision >= 0xA0) return BitSet(p.FPGA0, FPGA0_REG.MODE, 0x01) && !BitSet(p.FPGA0, FPGA0_REG.MODE_QUALIFIER, 0x01);
    return BitSet(p.FPGA0, FPGA0_REG.MODE, 0x01);
}

function videoIsInput(side) {
    var p = kmxPages(side);
    if (kmxRevisionInfo(side).newLayout) return BitSet(p.EEPROM6, EEPROM6_REG.ROLE, 0x02);
    return BitSet(p.FPGA0, FPGA0_REG.VIDEO_DIRECTION, 0x01) && BitSet(p.FPGA0, FPGA0_REG.MODE_QUALIFIER, 0x01);
}

function videoDetailsText(side) {
    var p = kmxPages(side);
    var info = kmxRevisionInfo(side);
    var input = videoIsInput(side);
    var base = input ? FPGA0_REG.VIDEO_INPUT_FORMAT : FPGA0_REG.VIDEO_OUTPUT_FORMAT;
    var opposite = input ? FPGA0_REG.VIDEO_OUTPUT_FORMAT : FPGA0_REG.VIDEO_INPUT_FORMAT;
    return decodeVideoDetails({
        present: videoPresent(p.FPGA0),
        input: input,
        format: kmxBytes(p.FPGA0, base, 3),
        otherLevelB: kmxByte(kmxPages(otherSide(side)).FPGA0, opposite + 2),
        fpgaRevision: info.fpgaRevision,
        firmwareNumber: info.firmwareNumber,
        nearBoard: side === "local",
        speed: getBoardSpeed(kmxByte(p.FPGA0, FPGA0_REG.MODE))
    });
}

function serialChannel(side, ch) {
    var reg = EEPROM6_REG.SERIAL[side][ch - 1];
    var near = KMX_NEAR_PAGES.EEPROM6;
    return { config: kmxByte(near, reg), programmable: getRegisterValue(near, reg + 1, 16, "little") };
}

function voltsText(v, decimals) { return v.toFixed(decimals) + "V"; }

// A rail's value and lamp (kmxRailReading): { reading, text, cls }. A rail
// the board lacks shows "N/A", its lamp dark when the microcontroller
// firmware reports none; the optical module's supply of a board without
// an optical module shows "N/A" with a dark lamp.
function kmxRailDisplay(side, suffix) {
    var r = kmxRailReading(side, suffix);
    if (r.source === "absent") {
        return { reading: r, text: "N/A", cls: kmxRevisionInfo(side).microFirmware >= NO_RAILS_MICRO_FIRMWARE ? "status off" : "status error" };
    }
    if (r.value === null) return { reading: r, text: "N/A", cls: "status off" };
    return { reading: r, text: voltsText(r.value, r.source === "sfp" ? 1 : 2), cls: getStatusClass.apply(null, [r.value].concat(kmxRailLevels(suffix))) };
}

/* ---- Element specs of one side ------------------------------------------------------------ */

function motherboardSpecs(side) {
    var p = kmxPages(side);
    var near = KMX_NEAR_PAGES;
    var rev = [p.FPGA0, p.FPGA1];
    var specs = [];
    var add = function (suffix, pages, translate) { specs.push({ id: side + suffix, pages: pages, translate: translate }); };
    var text = function (t) { return { innerHTML: escapeHtml(t) }; };
    // A measured value and its lamp from one computation { text, cls }.
    var measured = function (suffix, lampSuffix, pages, compute) {
        add(suffix, pages, function () { return { innerHTML: compute().text }; });
        add(lampSuffix, pages, function () { return { "class": compute().cls }; });
    };
    var rail = function (suffix) {
        return function () { return kmxRailDisplay(side, suffix); };
    };

    add("_card_mode", rev.concat([p.EEPROM6]), function () { return text(cardModeRemote(side) ? "REMOTE" : "CONSOLE"); });
    add("_video1_link_status", [p.FPGA0], function () {
        return { "class": lampClass(videoPresent(p.FPGA0)) };
    });
    add("_video_direction", rev.concat([p.EEPROM6]), function () { return text(videoIsInput(side) ? "INPUT" : "OUTPUT"); });
    add("_video_details", rev.concat([p.EEPROM6, kmxPages(otherSide(side)).FPGA0]), function () { return text(videoDetailsText(side)); });

    [1, 2].forEach(function (ch) {
        add("_ch" + ch + "_serialtx_status", [p.FPGA0], function () {
            return { "class": lampClass(BitSet(p.FPGA0, FPGA0_REG.ACTIVITY, ACTIVITY_BITS.serialTx[ch - 1])) };
        });
        add("_ch" + ch + "_serialrx_status", [p.FPGA0], function () {
            return { "class": lampClass(BitSet(p.FPGA0, FPGA0_REG.ACTIVITY, ACTIVITY_BITS.serialRx[ch - 1])) };
        });
        add("_serialch" + ch + "_protocol", [near.EEPROM6], function () { return text(getSerialProtocol(serialChannel(side, ch).config)); });
        add("_serialch" + ch + "_termination", [near.EEPROM6], function () { return text(serialTerminationText(serialChannel(side, ch).config)); });
        add("_serialch" + ch + "_timeout", [near.EEPROM6], function () {
            var s = serialChannel(side, ch);
            return text(serialTimeoutText(s.config, s.programmable));
        });
    });

    add("_ethernet1_link_status", [p.PHY_READ], function () { return { "class": lampClass(phyLinked(side)) }; });
    var phyText = function (decide) {
        return function () { return text(phyLinked(side) ? decide(kmxByte(p.PHY_READ, PHY_REG.SPECIFIC)) : "NOT LINKED"); };
    };
    add("_elink_speed", [p.PHY_READ], phyText(ethernetSpeedText));
    add("_elink_duplex", [p.PHY_READ], phyText(function (s) { return (s & 0x08) ? "FULL DUPLEX" : "HALF DUPLEX"; }));
    add("_elink_master_slave", [p.PHY_READ], phyText(function (s) { return (s & 0x04) ? "MASTER" : "SLAVE"; }));
    add("_elink_TxDropped", [p.FPGA0], function () { return text(ethernetDroppedCount(p.FPGA0, "tx")); });
    add("_elink_RxDropped", [p.FPGA0], function () { return text(ethernetDroppedCount(p.FPGA0, "rx")); });
    add("_elink_status", [p.FPGA0], function () {
        return { "class": BitSet(p.FPGA0, FPGA0_REG.STATUS, STATUS_BIT.ETH_PACKETS) ? "status off" : "status error" };
    });

    for (var k = 1; k <= 4; k++) {
        (function (k) {
            var rx = ACTIVITY_BITS.lseRx[k - 1], tx = ACTIVITY_BITS.lseTx[k - 1];
            add("_LSE" + k + "_rx_status", [p.FPGA0], function () { return { "class": lampClass(BitSet(p.FPGA0, rx.reg, rx.mask)) }; });
            add("_LSE" + k + "_tx_status", [p.FPGA0], function () { return { "class": lampClass(BitSet(p.FPGA0, tx.reg, tx.mask)) }; });
            add("_LSE" + k + "_board_type", [near.EEPROM6], function () {
                return text(BitSet(near.EEPROM6, EEPROM6_REG.LOW_SPEED_TYPE[side], 1 << (k - 1)) ? "372-TL" : "372-JR");
            });
        })(k);
    }

    KMX_RAILS.forEach(function (r) {
        measured(r.suffix + "_value", r.suffix + "_status", kmxRailPages(side, r.suffix), rail(r.suffix));
    });
    measured("_FPGA_temp_value", "_FPGA_temp_status", [p.FPGA0], function () {
        var t = kmxFpgaTemperatureC(p.FPGA0);
        return { text: t.toFixed(2) + DEG_C, cls: getStatusClass.apply(null, [t].concat(FPGA_TEMPERATURE_LEVELS)) };
    });

    var optics = [p.A0, p.A2];
    measured("_sfp_temp_value", "_temp_status", optics, function () {
        if (!opticalModuleFitted(side)) return { text: "N/A", cls: "status off" };
        var t = sffTemperatureC(p.A0, p.A2);
        return { text: t.toFixed(1) + DEG_C, cls: getStatusClass.apply(null, [t].concat(sffLevels(p.A0, p.A2, "temperature"))) };
    });
    [["TempLowLimit", 1], ["TempHighLimit", 0]].forEach(function (limit) {
        add(limit[0], optics, function () {
            if (!opticalModuleFitted(side)) return { innerHTML: "N/A" };
            return { innerHTML: Math.round(sffLevels(p.A0, p.A2, "temperature")[limit[1]]) + DEG_C };
        });
    });

    add("_olink_status", [p.FPGA0], function () { return { "class": lampClass(!BitSet(p.FPGA0, FPGA0_REG.STATUS, STATUS_BIT.LINK_VALID)) }; });
    add("_olink_faulted", [p.FPGA0], function () {
        return { "class": lampClass(!BitSet(p.FPGA0, FPGA0_REG.STATUS, STATUS_BIT.LINK_FAULT), "status error") };
    });
    add("_link_loss_motherboard_count", [p.FPGA0], function () { return text(linkLossCount(p.FPGA0)); });
    add("_crc_err_motherboard_count", [p.FPGA0], function () { return text(crcErrorCount(p.FPGA0)); });

    LED_HEADERS.forEach(function (led, i) {
        add("_" + led.id + "_state", [p.FPGA0], function () {
            var lit = !BitSet(p.FPGA0, FPGA0_REG.LED_STATES, 1 << i);
            if (i === 1) {
                if (side === "remote") lit = !BitSet(p.FPGA0, FPGA0_REG.STATUS, STATUS_BIT.LINK_FAULT);
                return { "class": lampClass(lit, "status error") };
            }
            return { "class": lampClass(lit) };
        });
        add("_" + led.id + "_mode", [near.EEPROM6], function () {
            return text(BitSet(near.EEPROM6, EEPROM6_REG.LED_DIRECTION[side], 1 << i) ? "OUTPUT" : "INPUT");
        });
    });
    return specs;
}

var FOS_SPECS = [
    { id: "FOS_Manual", pages: [0x40, 0x42, 0x43], translate: function () {
        var f = fosState();
        return { innerHTML: f.on ? (f.automatic ? "AUTOMATIC" : "MANUAL") : "N/A" };
    } },
    { id: "FOS_Fiber", pages: [0x40, 0x42, 0x43], translate: function () {
        var f = fosState();
        return { innerHTML: f.on ? (f.fibreA ? "FIBER A" : "FIBER B") : "N/A" };
    } },
    { id: "fos_error_count", pages: [0x40, 0x42, 0x43], translate: function () {
        var count = fosErrorCount();
        return { innerHTML: count === null ? "N/A" : String(count) };
    } }
];

/* ---- One-time card details ----------------------------------------------------------------- */

var IDENTITY_FIELDS = [["_serial_number", 0], ["_date_code", 16], ["_assembly_part_number", 32], ["_pcb_part_number", 48]];

// The one-time card details of a side, in the order the page fills them:
// [id suffix, function giving the text].
function kmxCardDetailFields(side) {
    var p = kmxPages(side);
    var info = function () { return kmxRevisionInfo(side); };
    return IDENTITY_FIELDS.map(function (f) {
        return [f[0], function () { return identityText(kmxBytes(p.EEPROM7, f[1], 16)); }];
    }).concat([
        ["_fpga_firmware_rev", function () { return hexByteText(info().fpgaRevision); }],
        ["_fpga_firmware", function () { return fpgaFirmwareText(info().revisionCode); }],
        ["_micro_firmware", function () { return hexByteText(info().microFirmware); }],
        ["_hardware_revision", function () { return "Rev " + hardwareRevisionText(info().hardwareRevision); }],
        ["_device_dna", function () { return kmxBytes(p.FPGA0, FPGA0_REG.DNA, 8).reverse().map(hexByteText).join(""); }],
        ["_board_speed", function () { return getBoardSpeed(kmxByte(p.FPGA0, FPGA0_REG.MODE)); }]
    ]);
}

function fillCardDetails(side) {
    kmxCardDetailFields(side).forEach(function (f) { kmxSetText(side + f[0], f[1]()); });
}

/* ---- Layout ----------------------------------------------------------------------------------- */

function motherboardSections(side) {
    var railRows = KMX_RAILS.map(function (r) {
        return [r.label, { t: limitText(r.levels[1], "V") }, { t: limitText(r.levels[0], "V") }, { l: r.suffix + "_status" }, { v: r.suffix + "_value" }];
    });
    var serialGroups = [1, 2].map(function (ch) {
        return {
            title: "Channel " + ch,
            rows: [["Format", { v: "_serialch" + ch + "_protocol" }], ["Tx", { l: "_ch" + ch + "_serialtx_status" }],
                ["Rx", { l: "_ch" + ch + "_serialrx_status" }], ["Termination", { v: "_serialch" + ch + "_termination" }],
                ["Time-out (&micro;s)", { v: "_serialch" + ch + "_timeout" }]]
        };
    });
    var fos = side === "local"
        ? { title: "FOS Info", cols: ["60%", "40%"], rows: [["Mode", { id: "FOS_Manual" }], ["Fiber", { id: "FOS_Fiber" }], ["Error Count", { id: "fos_error_count" }]] }
        : { title: "FOS Info", cols: ["100%"], rows: [["Fibre switching is set on the near board"], ["&nbsp;"], ["&nbsp;"]] };
    return [
        { title: "Card Details", cols: ["50%", "50%"], rows: [
            ["Assembly Part Number", { v: "_assembly_part_number" }], ["PCB Part Number", { v: "_pcb_part_number" }],
            ["Serial Number", { v: "_serial_number" }], ["Date Code (YYYYMMDD)", { v: "_date_code" }],
            ["FPGA Firmware", { v: "_fpga_firmware" }], ["FPGA Firmware Rev", { v: "_fpga_firmware_rev" }],
            ["Micro Firmware", { v: "_micro_firmware" }], ["Hardware Revision", { v: "_hardware_revision" }],
            ["Speed", { v: "_board_speed" }], ["Device DNA", { v: "_device_dna" }], ["Card Mode", { v: "_card_mode" }]] },
        { title: "Voltages", cols: ["34%", "16%", "16%", "12%", "22%"], head: ["", "Low", "High", "", "Value"], rows: railRows },
        { title: "Temperatures", cols: ["34%", "16%", "16%", "12%", "22%"], head: ["", "Low", "High", "", "Value"], rows: [
            ["FPGA Junction", { t: "-40&deg;C" }, { t: "100&deg;C" }, { l: "_FPGA_temp_status" }, { v: "_FPGA_temp_value" }],
            ["Transceiver", { t: "ND", tid: "TempLowLimit" }, { t: "ND", tid: "TempHighLimit" }, { l: "_temp_status" }, { v: "_sfp_temp_value" }]] },
        { title: "Optics", cols: ["60%", "40%"], rows: [
            ["Optical Link Present", { l: "_olink_status" }], ["Optical Link Fault", { l: "_olink_faulted" }],
            ["Link Loss Count", { v: "_link_loss_motherboard_count" }], ["CRC Error Count", { v: "_crc_err_motherboard_count" }]] },
        fos,
        { title: "Serial Info", cols: ["60%", "40%"], key: "serial", span: 2, groups: serialGroups },
        { title: "HD Video", cols: ["30%", "70%"], rows: [
            ["Format", { v: "_video_details", wide: true }], ["Direction", { v: "_video_direction" }], ["Status", { l: "_video1_link_status" }]] },
        { title: "Ethernet Info", cols: ["60%", "40%"], rows: [
            ["Speed", { v: "_elink_speed" }], ["Link", { l: "_ethernet1_link_status" }], ["Dropped Packets", { l: "_elink_status" }],
            ["Duplex", { v: "_elink_duplex" }], ["Master/Slave", { v: "_elink_master_slave" }],
            ["Tx Packets Dropped", { v: "_elink_TxDropped" }], ["Rx Packets Dropped", { v: "_elink_RxDropped" }]] },
        { title: "Low Speed Expansion", cols: ["28%", "36%", "18%", "18%"], head: ["", "Type", "Tx", "Rx"], rows: [1, 2, 3, 4].map(function (k) {
            return ["LSE" + k, { v: "_LSE" + k + "_board_type" }, { l: "_LSE" + k + "_tx_status" }, { l: "_LSE" + k + "_rx_status" }];
        }) },
        { title: "LED Headers", cols: ["16%", "44%", "24%", "16%"], head: ["", "Function", "Direction", "State"], rows: LED_HEADERS.map(function (led) {
            return [led.name, led.label, { v: "_" + led.id + "_mode" }, { l: "_" + led.id + "_state" }];
        }) }
    ];
}

function buildMotherboardColumns() {
    KMX_SIDES.forEach(function (side) {
        var column = pageElement(side + "_statistics");
        column.innerHTML = "<h2>" + KMX_SIDE_NAMES[side] + " KMX <small>" + (side === "local" ? "CONSOLE" : "REMOTE") + "</small></h2>" +
            motherboardSections(side).map(function (s) { return kmxSectionHtml(side, s); }).join("");
        kmxWireGroups(column);
    });
}

// Labels the project supplies: elements named "{cpp}" show a module setting.
function fillProjectLabels() {
    var obj = window.qtobj;
    if (!obj || typeof obj.request_setting !== "function") return;
    Array.prototype.forEach.call(document.querySelectorAll('[name="{cpp}"]'), function (element) {
        obj.request_setting(element.getAttribute("data-setting") || "", function (value) { element.textContent = value; });
    });
}

/* ---- Page spec ------------------------------------------------------------------------------------- */

window.specs = {
    dataset: {
        oneshot: { local: [[], []], remote: [[], []] },
        refresh: { local: [MOTHERBOARD_PAGES.slice(), []], remote: [[], []] }
    },
    elements: [
        kmxLoadingSpec(MOTHERBOARD_PAGES, function () {
            var module = getQueryStringParam("module") || "local";
            kmxEnableButton("settings_button", function () {
                window.location = "qrc:/html/372-KMX/settings/motherboard-settings.html?module=" + encodeURIComponent(module);
            });
            if (!offlineModeEnabled()) {
                kmxEnableButton("reset_local_statistics", function () { resetStatistics("local", 0); });
                kmxEnableButton("reset_remote_statistics", function () { resetStatistics("remote", 0); });
            }
            kmxSwitchToSpecs(motherboardSpecs("local").concat(motherboardSpecs("remote"), FOS_SPECS));
            KMX_SIDES.forEach(function (side) {
                try {
                    fillCardDetails(side);
                } catch (e) {
                    logRuntimeError("card details of " + side, e);
                }
            });
        })
    ]
};

// Called at the end of the page body.
function kmxMotherboardMain() {
    buildMotherboardColumns();
    kmxStartStatusPage(fillProjectLabels);
}

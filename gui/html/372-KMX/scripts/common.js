/*
 * Status rules shared by every 372-KMX status page (`window.commonspecs`)
 * and the start-up the status pages have in common.
 *
 * Loaded after enumerations.js and before the page's own script.
 */

/* ---- Shared status rules ------------------------------------------------------------ */

// Uplink fault: the near board's optical link fault (FPGA0 0x06 bit 4, active
// low); downlink fault: the far board's.
function linkFaults() {
    return {
        uplink: !BitSet(KMX_NEAR_PAGES.FPGA0, FPGA0_REG.STATUS, STATUS_BIT.LINK_FAULT),
        downlink: !BitSet(KMX_NEAR_PAGES.FPGA0 + KMX_FAR_OFFSET, FPGA0_REG.STATUS, STATUS_BIT.LINK_FAULT)
    };
}

// The header frame's document, or null (not loaded yet, or no frame).
function kmxHeaderDocument() {
    var frame = pageElement("headerKMX");
    if (!frame) return null;
    try {
        return frame.contentDocument || (frame.contentWindow && frame.contentWindow.document) || null;
    } catch (e) {
        return null;
    }
}

function setClassIfChanged(element, className) {
    if (element && element.className !== className) element.className = className;
}

// Shows the link lamps and arrows of the header from the last faults; the
// lamps stay dark while the page's data is not live (the store's data of
// an earlier connection, or replies that stopped).
function applyLinkFaultsToHeader(faults) {
    var header = kmxHeaderDocument();
    if (!header || !faults) return;
    var lamp = function (fault) {
        if (window.data_live === false) return "status off";
        return fault ? "status error" : "status good";
    };
    setClassIfChanged(header.getElementById("uplinkStatus"), lamp(faults.uplink));
    setClassIfChanged(header.getElementById("downlinkStatus"), lamp(faults.downlink));
    ["uplinkArrow", "downlinkArrow"].forEach(function (id) {
        var arrow = header.getElementById(id);
        if (arrow && arrow.classList) arrow.classList.remove("hidden");
    });
}

window.commonspecs = {
    dataset: {
        oneshot: { local: [[], []], remote: [[], []] },
        refresh: { local: [[KMX_NEAR_PAGES.FPGA0, KMX_NEAR_PAGES.FPGA0 + KMX_FAR_OFFSET], []], remote: [[], []] }
    },
    elements: [
        {
            pages: [KMX_NEAR_PAGES.FPGA0, KMX_NEAR_PAGES.FPGA0 + KMX_FAR_OFFSET],
            operation: function () {
                var faults = linkFaults();
                window.kmx_link_faults = faults;
                applyLinkFaultsToHeader(faults);
                var far = pageElement("remote_statistics");
                if (far) {
                    var border = faults.uplink ? "3px inset red" : "";
                    if (far.style.border !== border) far.style.border = border;
                }
            }
        }
    ]
};

/* ---- Page helpers -------------------------------------------------------------------- */

// Sets an element's text (never markup); unchanged text is not rewritten.
function kmxSetText(id, text) {
    var element = pageElement(id);
    if (element && element.textContent !== String(text)) element.textContent = String(text);
}

// Runs each spec once (a failing one is logged and the others still run)
// and makes them the page's element specs.
function kmxSwitchToSpecs(specs) {
    specs.forEach(function (spec) {
        try {
            translateSpecsElement(spec);
        } catch (e) {
            logRuntimeError("element spec " + (spec.id || "(operation)"), e);
        }
    });
    window.specs.elements = specs;
}

// A translate result that only sets text: module-supplied characters are escaped.
function textResult(text) {
    return { innerHTML: escapeHtml(text) };
}

// The usual loading spec of a status page: due once all of `pages` are in
// the store; it runs `onLoaded` and is replaced by the page's own specs.
function kmxLoadingSpec(pages, onLoaded) {
    return {
        pages: pages.slice(),
        operation: function () {
            window.kmx_page_loaded = true;
            setClassIfChanged(pageElement("preload_data"), "initial");
            onLoaded();
        }
    };
}

// An element that acts on a click is reached by Tab and acts on Enter or
// Space as a button does; `on` false takes it out of the Tab order again.
function kmxKeyboardActivatable(element, on) {
    if (!element) return;
    if (!on) {
        element.removeAttribute("tabindex");
        element.removeAttribute("role");
        return;
    }
    element.tabIndex = 0;
    element.setAttribute("role", "button");
    if (element.dataset.keyboard) return;
    element.dataset.keyboard = "true";
    element.addEventListener("keydown", function (event) {
        if (element.getAttribute("role") !== "button" || (event.key !== "Enter" && event.key !== " ")) return;
        event.preventDefault();
        element.click();
    });
}

function kmxEnableButton(id, onclick) {
    var button = pageElement(id);
    if (!button) return;
    button.className = "btn primary vertical-center";
    button.onclick = onclick;
}

// The start of a 372-KMX status page: connect, refresh while the board is
// connected, show the store's data, then show the body.
function kmxStartStatusPage(onConnected) {
    init_qtcomms(function () {
        var back = pageElement("backButton");
        if (back) back.onclick = function () { window.location = STACK_VIEW_ADDRESS; };
        window.on_board_enabled = function (enabled) {
            if (!enabled) return;
            if (!window.kmx_page_loaded) setClassIfChanged(pageElement("preload_data"), "fa fa-refresh fa-spin");
            startDataRefresh();
        };
        if (typeof onConnected === "function") onConnected();
        if (!offlineModeEnabled()) window.on_board_enabled(window.board_enabled);
        loadCachedi2c();
        if (document.body) document.body.style.visibility = "visible";
    });
}

/* ---- Section tables ------------------------------------------------------------------ */

// Markup of one section table of a status column, from constant tables
// only (no module data). A row is a list of cells:
//   "text"                a label
//   { v: suffix }         a value cell, id side + suffix, starting "ND"
//   { v: suffix, wide: true } the same, allowed to wrap
//   { l: suffix }         a lamp, id side + suffix, starting "status off"
//   { t: "text" }         fixed text (limits)
//   { id: "x" } / { lid: "x" }  a value / lamp with a fixed id
// A section { title, head, rows, groups } may instead give groups:
// [{ title, rows }] shown as collapsible row groups.
function kmxSectionHtml(side, section) {
    var esc = escapeHtml;
    var cell = function (c) {
        if (typeof c === "string") return "<td class=\"label\">" + c + "</td>";
        if (c.v !== undefined) return "<td class=\"value" + (c.wide ? " wide" : "") + "\" id=\"" + esc(side + c.v) + "\">ND</td>";
        if (c.id !== undefined) return "<td class=\"value\" id=\"" + esc(c.id) + "\">ND</td>";
        if (c.l !== undefined) return "<td class=\"lamp\"><span id=\"" + esc(side + c.l) + "\" class=\"status off\"></span></td>";
        if (c.lid !== undefined) return "<td class=\"lamp\"><span id=\"" + esc(c.lid) + "\" class=\"status off\"></span></td>";
        if (c.t !== undefined) return "<td class=\"limit\"" + (c.tid ? " id=\"" + esc(side + c.tid) + "\"" : "") + ">" + c.t + "</td>";
        return "<td></td>";
    };
    var rows = function (list, extra) {
        return list.map(function (r) {
            return "<tr class=\"stripe" + (extra || "") + "\">" + r.map(cell).join("") + "</tr>";
        }).join("");
    };
    var html = "<div class=\"section\"><h3>" + section.title + "</h3><table class=\"" + (section.cls || "") + "\">";
    if (section.cols) html += "<colgroup>" + section.cols.map(function (w) { return "<col style=\"width:" + w + "\">"; }).join("") + "</colgroup>";
    if (section.head) {
        // Each heading aligns like the cells below it.
        var align = function (i) {
            var rowsList = section.rows || [];
            for (var r = 0; r < rowsList.length; r++) {
                var c = rowsList[r][i];
                if (c !== undefined && typeof c !== "string") return (c.l !== undefined || c.lid !== undefined) ? "center" : "right";
            }
            return "left";
        };
        html += "<tr>" + section.head.map(function (h, i) {
            return "<th style=\"text-align:" + align(i) + "\">" + h + "</th>";
        }).join("") + "</tr>";
    }
    if (section.rows) html += rows(section.rows);
    (section.groups || []).forEach(function (group, i) {
        var key = side + "_" + section.key + (i + 1);
        html += "<tbody class=\"group-head\" data-group=\"" + esc(key) + "\"><tr><td colspan=\"" + section.span + "\">" +
            "<img class=\"expander\" src=\"images/expand.svg\" alt=\"\">" + group.title + "</td></tr></tbody>" +
            "<tbody class=\"group-body\" id=\"" + esc(key) + "\">" + rows(group.rows) + "</tbody>";
    });
    return html + "</table></div>";
}

// Collapsible row groups: a click on a group head shows or hides its rows.
function kmxWireGroups(container) {
    Array.prototype.forEach.call(container.querySelectorAll(".group-head"), function (head) {
        kmxKeyboardActivatable(head, true);
        head.addEventListener("click", function () {
            var body = document.getElementById(head.getAttribute("data-group"));
            var collapsed = head.classList.toggle("collapsed");
            if (body) body.classList.toggle("hidden", collapsed);
        });
    });
}

/* ---- Expansion card status pages (TL, NP, WTL) ----------------------------------------- */

var CARD_RAIL_LEVELS = {
    input: INPUT_12V_LEVELS,
    v1_0: voltageLevels(1.0, "fine"),
    v1_2: voltageLevels(1.2, "fine"),
    v1_8: voltageLevels(1.8, "fine"),
    v3_3: voltageLevels(3.3, "broad")
};
var CARD_FPGA_SUPPLIES = [["_vccint", 0x7C, voltageLevels(1.0, "fine")], ["_vccaux", 0x7E, voltageLevels(1.8, "fine")],
    ["_vccbram", 0x80, voltageLevels(1.0, "fine")]];

// A lamp's class: `litClass` (default "status good") when lit, else dark.
function lampClass(lit, litClass) {
    return lit ? (litClass || "status good") : "status off";
}

// A rail's reading: { value: volts to two decimals, or null for a rail the
// card does not have, levels, status: its lamp }. A missing rail's lamp is
// dark when the microcontroller firmware reports none.
function cardRailReading(volts, levels, hidden, microFirmware) {
    if (hidden) return { value: null, levels: levels, status: microFirmware >= NO_RAILS_MICRO_FIRMWARE ? "status off" : "status error" };
    var v = limitDecimalPlaces(volts, 2);
    return { value: v, levels: levels, status: getStatusClass(v, levels[0], levels[1], levels[2], levels[3]) };
}

// A reading as the page shows it: { value: text ("N/A" for none), status }.
function cardReadingDisplay(reading, unit) {
    return { value: reading.value === null ? "N/A" : reading.value.toFixed(2) + unit, status: reading.status };
}

function cardByteReader(page) {
    return function (reg) { return getRegisterValue(page, reg, 8); };
}

function cardSpec(id, page, translate) {
    return { id: id, page: page, translate: translate };
}

function cardWord(r, reg) {
    return r(reg) | (r(reg + 1) << 8);
}

// The rails, FPGA supplies and temperature of an NP or WTL card: suffix →
// reading (cardRailReading; the temperature in °C); `hideFineRails` hides
// the 1.0 V and 1.8 V rails.
function mediumSpeedCardReadings(r, hideFineRails, temperatureSuffix) {
    var micro = r(0xA0);
    var out = {
        _input: cardRailReading(cardWord(r, 0xA9) * INPUT_12V_SCALE, CARD_RAIL_LEVELS.input, false, micro),
        _1_0V: cardRailReading(cardWord(r, 0xA3) * ANALOG_RAIL_SCALE, CARD_RAIL_LEVELS.v1_0, hideFineRails, micro),
        _1_2V: cardRailReading(cardWord(r, 0xA5) * ANALOG_RAIL_SCALE, CARD_RAIL_LEVELS.v1_2, false, micro),
        _1_8V: cardRailReading(cardWord(r, 0xA7) * ANALOG_RAIL_SCALE, CARD_RAIL_LEVELS.v1_8, hideFineRails, micro),
        _3_3V: cardRailReading(cardWord(r, 0xB1) * ANALOG_RAIL_SCALE, CARD_RAIL_LEVELS.v3_3, false, micro)
    };
    CARD_FPGA_SUPPLIES.forEach(function (s) {
        var v = fpgaSupplyV(cardWord(r, s[1]));
        out[s[0]] = { value: v, levels: s[2], status: getStatusClass(v, s[2][0], s[2][1], s[2][2], s[2][3]) };
    });
    var t = fpgaTemperatureC(cardWord(r, 0x7A));
    var levels = FPGA_TEMPERATURE_LEVELS;
    out[temperatureSuffix] = { value: t, levels: levels, status: getStatusClass(t, levels[0], levels[1], levels[2], levels[3]) };
    return out;
}

// The same as the page shows it: suffix → { value: text, status }.
function mediumSpeedCardAnalog(r, hideFineRails, temperatureSuffix) {
    var readings = mediumSpeedCardReadings(r, hideFineRails, temperatureSuffix);
    var out = {};
    Object.keys(readings).forEach(function (suffix) {
        out[suffix] = cardReadingDisplay(readings[suffix], suffix === temperatureSuffix ? "&deg;C" : "V");
    });
    return out;
}

// Identity texts, firmware and revisions of one side: id suffix → text.
function cardDetails(r, identityBase, firmwareText, revisionText) {
    var text = function (first) {
        var bytes = [];
        for (var i = 0; i < 16; i++) bytes.push(r(first + i));
        return identityText(bytes);
    };
    return {
        _serial_number: text(identityBase),
        _date_code: text(identityBase + 0x10),
        _assembly_pn: text(identityBase + 0x20),
        _pcb_pn: text(identityBase + 0x30),
        _fpga_firmware: firmwareText,
        _fpga_revision: toHex2(r(0x02)),
        _micro_firmware: toHex2(r(0xA0)),
        _hardware_revision: "Rev " + revisionText
    };
}

function showCardDetails(side, details) {
    Object.keys(details).forEach(function (suffix) { kmxSetText(side + suffix, details[suffix]); });
}

// The element specs of both sides of a card: sideSpecs(side, page) per side.
function cardElementSpecs(slot, card, sideSpecs) {
    return sideSpecs("local", getStatusPage(slot, card, "local")).concat(sideSpecs("remote", getStatusPage(slot, card, "remote")));
}

// The empty page specs of a card status page.
function cardStatusPageSpecs() {
    return {
        dataset: { oneshot: { local: [[], []], remote: [[], []] }, refresh: { local: [[], []], remote: [[], []] } },
        elements: []
    };
}

// Sets up a card status page. `config`: { slot, settingsAddress, resetButtons
// (show the statistics resets when online), elementSpecs(card),
// identityBase, firmwareText(r), revisionText(r), name, positionPrefix }.
function setupCardStatusPage(config) {
    var position = cardPagePosition();
    position.slot = config.slot;
    var near = getStatusPage(config.slot, position.card, "local");
    var far = getStatusPage(config.slot, position.card, "remote");
    window.specs.dataset.refresh.local[0] = [near, far];
    window.specs.elements = [kmxLoadingSpec([near, far], function () {
        kmxEnableButton("settings_button", function () { window.location = config.settingsAddress + cardPageQuery(position); });
        if (config.resetButtons && !offlineModeEnabled()) {
            kmxEnableButton("reset_local_statistics", function () { resetStatistics("localexpansion", position.card); });
            kmxEnableButton("reset_remote_statistics", function () { resetStatistics("remoteexpansion", position.card); });
        }
        kmxSwitchToSpecs(config.elementSpecs(position.card));
        KMX_SIDES.forEach(function (side) {
            var r = cardByteReader(getStatusPage(config.slot, position.card, side));
            showCardDetails(side, cardDetails(r, config.identityBase, config.firmwareText(r), config.revisionText(r)));
        });
    })];
    setCardPageHeader(config.name, config.positionPrefix + position.card);
}

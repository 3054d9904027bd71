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

// Shows the link lamps and arrows of the header from the last faults.
function applyLinkFaultsToHeader(faults) {
    var header = kmxHeaderDocument();
    if (!header || !faults) return;
    setClassIfChanged(header.getElementById("uplinkStatus"), faults.uplink ? "status error" : "status good");
    setClassIfChanged(header.getElementById("downlinkStatus"), faults.downlink ? "status error" : "status good");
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
        head.addEventListener("click", function () {
            var body = document.getElementById(head.getAttribute("data-group"));
            var collapsed = head.classList.toggle("collapsed");
            if (body) body.classList.toggle("hidden", collapsed);
        });
    });
}

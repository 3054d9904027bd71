/*
 * 372-KMX stack view: both main boards, their card stacks, the optical
 * link summary and the configuration warnings.
 */

var STACK_VIEW_PAGES = [0x38, 0x39, 0x40, 0x41, 0x42, 0x58, 0x59, 0x60, 0x62,
    0x46, 0x47, 0x48, 0x49, 0x4A, 0x4C, 0x4E, 0x50, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6C, 0x6E, 0x70];
var STACK_KINDS = [{ kind: "MS", slot: 1, title: "Slot 1 \u00b7 Medium Speed" }, { kind: "LS", slot: 2, title: "Slot 2 \u00b7 Low Speed" }];

/* ---- Decisions (store readers, no document) ------------------------------------------ */

function tileId(side, slot, k) {
    return side + "_slot" + slot + "_card" + k;
}

// What a stack tile shows for its code digit and the other side's:
// { hidden, text, card } (card: the card's name and page when linked).
function stackTileState(kind, k, digit, otherDigit) {
    if (digit === "0") {
        if (otherDigit === "0") return { hidden: true };
        return { hidden: false, text: kind + k + " - Not Connected", card: null };
    }
    var card = STACK_CARDS[digit];
    if (!card) return { hidden: true };
    return { hidden: false, text: kind + k + " - " + card.name, card: card };
}

// A card or board on the side configured for the other side's role.
function cardConfiguredRemote(page, digit) {
    var bit = BitSet(page, CARD_ROLE_REG, 0x01);
    return digit === "3" ? !bit : bit; // TL: set = console; NP, WTL: set = remote
}

// Which warnings show, from the store: { differs: {MS1..LS4}, jr: {id: bool}, cfg: {id: bool} }.
function stackWarningStates(code) {
    var states = { differs: {}, jr: {}, cfg: {} };
    var nearSettings = KMX_NEAR_PAGES.EEPROM6;
    STACK_KINDS.forEach(function (group) {
        for (var k = 1; k <= 4; k++) {
            states.differs[group.kind + k] = stackCodeAt(code, "local", group.kind, k) !== stackCodeAt(code, "remote", group.kind, k);
        }
    });
    KMX_SIDES.forEach(function (side) {
        var pages = kmxPages(side);
        var wantRemote = side === "remote";
        var lowSpeedType = kmxByte(nearSettings, EEPROM6_REG.LOW_SPEED_TYPE[side]);
        states.cfg[side + "KMXCFGmsg"] = BitSet(pages.EEPROM6, EEPROM6_REG.ROLE, 0x01) !== wantRemote;
        STACK_KINDS.forEach(function (group) {
            for (var k = 1; k <= 4; k++) {
                var digit = stackCodeAt(code, side, group.kind, k);
                var page = group.kind === "MS" ? pages.MS[k - 1] : pages.LS[k - 1];
                if (group.kind === "LS") states.jr[side + "LS" + k + "JRmsg"] = digit === "3" && !(lowSpeedType & (1 << (k - 1)));
                states.cfg[side + group.kind + k + "CFGmsg"] = digit !== "0" && cardConfiguredRemote(page, digit) !== wantRemote;
            }
        });
    });
    return states;
}

var STACK_ROLE_POSITIONS = ["KMX", "MS1", "MS2", "MS3", "MS4", "LS1", "LS2", "LS3", "LS4"];

// The text of each warning message, by the element id that shows it (the
// ids and the groups of stackWarningStates: "differs" keys + "msg", "jr"
// and "cfg" keys as they are).
function stackWarningTexts() {
    var texts = {};
    STACK_KINDS.forEach(function (group) {
        for (var k = 1; k <= 4; k++) texts[group.kind + k + "msg"] = "Warning: " + group.kind + k + " cards are different.";
    });
    KMX_SIDES.forEach(function (side) {
        var name = KMX_SIDE_NAMES[side];
        var role = side === "local" ? "a Remote" : "a Console";
        for (var k = 1; k <= 4; k++) texts[side + "LS" + k + "JRmsg"] = "Warning: " + name + " LS" + k + " is configured as an JR.";
        STACK_ROLE_POSITIONS.forEach(function (position) {
            texts[side + position + "CFGmsg"] = "Warning: " + name + " " + position + " is configured as " + role + ".";
        });
    });
    return texts;
}

// The element ids of the warnings that show, in the page's order (cards
// differ, card configured as JR, wrong role).
function stackWarningsShown(code) {
    var states = stackWarningStates(code);
    var shown = [];
    [["differs", "msg"], ["jr", ""], ["cfg", ""]].forEach(function (group) {
        Object.keys(states[group[0]]).forEach(function (key) {
            if (states[group[0]][key]) shown.push(key + group[1]);
        });
    });
    return shown;
}

function linkStatusClass(fpga0) {
    return opticalLinkUp(fpga0) ? "status good" : "status error";
}

/* ---- Document ---------------------------------------------------------------------------- */

function createElement(tag, attributes, text) {
    var element = document.createElement(tag);
    Object.keys(attributes || {}).forEach(function (name) { element.setAttribute(name, attributes[name]); });
    if (text !== undefined) element.textContent = text;
    return element;
}

// Builds the board and card tiles and the warning messages (all grey until data arrive).
function kmxBuildStackView() {
    KMX_SIDES.forEach(function (side) {
        var column = pageElement(side + "_stack");
        var board = createElement("div", { id: side + "_motherboard", "class": "grid-item motherboard-loading" });
        board.appendChild(createElement("span", {}, "KMX"));
        board.appendChild(createElement("span", { "class": "board-role" }, "Main board"));
        column.appendChild(board);
        STACK_KINDS.forEach(function (group) {
            var box = createElement("div", { "class": "slot-group" });
            box.appendChild(createElement("h3", {}, group.title));
            for (var k = 1; k <= 4; k++) {
                var tile = createElement("div", { id: tileId(side, group.slot, k), "class": "grid-item expansion-loading" });
                tile.appendChild(createElement("span", { id: tileId(side, group.slot, k) + "_type" }, group.kind + k));
                box.appendChild(tile);
            }
            column.appendChild(box);
        });
    });
    var jrBox = pageElement("isJRConfigured");
    var cfgBox = pageElement("isBoardConfiguredWrong");
    var texts = stackWarningTexts();
    KMX_SIDES.forEach(function (side) {
        for (var k = 1; k <= 4; k++) {
            var jr = side + "LS" + k + "JRmsg";
            jrBox.appendChild(createElement("div", { id: jr }, texts[jr]));
        }
        STACK_ROLE_POSITIONS.forEach(function (position) {
            var cfg = side + position + "CFGmsg";
            cfgBox.appendChild(createElement("div", { id: cfg }, texts[cfg]));
        });
    });
}

function setShown(id, shown) {
    var element = pageElement(id);
    if (!element) return;
    var display = shown ? "block" : "none";
    if (element.style.display !== display) element.style.display = display;
}

function applyStackWarnings() {
    var states = stackWarningStates(determineSlots());
    [["differs", "expansionsTable", function (key) { return key + "msg"; }],
        ["jr", "isJRConfigured", function (key) { return key; }],
        ["cfg", "isBoardConfiguredWrong", function (key) { return key; }]].forEach(function (group) {
        var any = false;
        Object.keys(states[group[0]]).forEach(function (key) {
            var shown = states[group[0]][key];
            any = any || shown;
            setShown(group[2](key), shown);
        });
        setShown(group[1], any);
    });
}

function buildStackTiles(code) {
    KMX_SIDES.forEach(function (side) {
        var other = side === "local" ? "remote" : "local";
        STACK_KINDS.forEach(function (group) {
            for (var k = 1; k <= 4; k++) {
                var id = tileId(side, group.slot, k);
                var tile = pageElement(id);
                var state = stackTileState(group.kind, k, stackCodeAt(code, side, group.kind, k), stackCodeAt(code, other, group.kind, k));
                kmxKeyboardActivatable(tile, !state.hidden && !!state.card);
                if (state.hidden) {
                    tile.className = "grid-item expansion-loading hidden";
                    continue;
                }
                kmxSetText(id + "_type", state.text);
                if (!state.card) {
                    tile.className = "grid-item expansion-loading";
                    continue;
                }
                tile.className = "grid-item expansion-card";
                tile.title = "Open the " + state.card.name + " status page";
                tile.onclick = (function (url) {
                    return function () { window.location = url; };
                })(state.card.page + "?module=" + side + "&slot=" + group.slot + "&card=" + k);
            }
        });
        var board = pageElement(side + "_motherboard");
        board.className = "grid-item motherboard";
        board.title = "Open the main board status page";
        board.onclick = function () { window.location = "qrc:/html/372-KMX/motherboard.html?module=" + side; };
        kmxKeyboardActivatable(board, true);
    });
    var optical = pageElement("optical_table");
    optical.className = "optical";
    optical.onclick = function () { window.location = "qrc:/html/372-KMX/optical.html"; };
    kmxKeyboardActivatable(optical, true);
}

/* ---- Page spec ------------------------------------------------------------------------------ */

function lossSpec(id, txSide, rxSide) {
    var tx = kmxPages(txSide), rx = kmxPages(rxSide);
    return {
        id: id,
        pages: [tx.A0, tx.A2, rx.A0, rx.A2],
        translate: function () {
            var loss = kmxLinkLossDb(txSide, rxSide);
            return loss === null ? {} : { innerHTML: stackLossText(loss) };
        }
    };
}

var STACK_VIEW_SPECS = [
    { id: "outbound_link1_status", page: 0x42, translate: function () { return { "class": linkStatusClass(0x42) }; } },
    { id: "inbound_link1_status", page: 0x62, translate: function () { return { "class": linkStatusClass(0x62) }; } },
    lossSpec("outbound_link1_loss", "local", "remote"),
    lossSpec("inbound_link1_loss", "remote", "local"),
    { page: 0x40, operation: applyStackWarnings }
];

window.specs = {
    dataset: {
        oneshot: { local: [[], []], remote: [[], []] },
        refresh: { local: [["z"].concat(STACK_VIEW_PAGES), []], remote: [[], []] }
    },
    elements: [
        kmxLoadingSpec(STACK_VIEW_PAGES, function () {
            var refresh = window.specs.dataset.refresh.local;
            refresh[0] = refresh[0].filter(function (entry) { return entry !== "z"; });
            if (!offlineModeEnabled() && window.board_enabled) startDataRefresh();
            buildStackTiles(determineSlots());
            kmxSwitchToSpecs(STACK_VIEW_SPECS);
        })
    ]
};

// Called at the end of the page body.
function kmxStackViewMain() {
    kmxBuildStackView();
    kmxStartStatusPage(function () {
        if (window.qtobj && typeof window.qtobj.screensKMX === "function") window.qtobj.screensKMX(true);
    });
}

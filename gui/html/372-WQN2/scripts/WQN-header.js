/*
 * Header ribbon of the 372-WQN2 pages; the 372-MCX header runs the same
 * code with its own configuration (MCX-header.js). It runs in the header
 * frame and works on its parent window (the page), whose runtime it
 * reaches through hooks.
 */

var BOARD_MAIN_PAGES = {
    "372-KMX": "qrc:/html/372-KMX/stack-view.html",
    "372-WQN2": "qrc:/html/372-WQN2/main-view.html",
    "372-MCX": "qrc:/html/372-MCX/MCX-main-view.html"
};

var WQN_HEADER_CONFIG = {
    board: "372-WQN2",
    // Ask first, remember the choice only when confirmed.
    storeBeforeConfirm: false,
    // Leaving offline mode reselects the port used before it.
    reselectPortAfterOffline: true
};

var HEADER_BOARD_STATUS = { None: 0, Connecting: 1, Connected: 2, Lost: 3, Unavailable: 4 };

// The module lamp's class for a board status.
function headerModuleLampClass(status) {
    status = Number(status);
    if (status === HEADER_BOARD_STATUS.Connecting) return "status partial";
    if (status === HEADER_BOARD_STATUS.Connected) return "status good";
    return "status error";
}

// A choice in the "Board Type" list. `env`: confirm(title, text, cb),
// getCurrentBoard(), setCurrentBoard(address or null), load(address),
// showBoard(name). The 372-WQN2 header asks first and remembers the board
// only when confirmed; the 372-MCX header remembers it at once and, when
// the user declines, puts the previous choice back.
function headerBoardChosen(config, board, env) {
    var address = BOARD_MAIN_PAGES[board];
    if (!address || board === config.board) return;
    var previous = env.getCurrentBoard();
    if (config.storeBeforeConfirm) env.setCurrentBoard(address);
    env.confirm("Change Board Type", "Are you sure?", function (result) {
        if (result === "true") {
            if (!config.storeBeforeConfirm) env.setCurrentBoard(address);
            env.load(address);
            return;
        }
        if (config.storeBeforeConfirm) env.setCurrentBoard(previous);
        env.showBoard(config.board);
    });
}

// Leaving offline mode from the header.
function headerExitOffline(config, env) {
    env.confirm("Return to LIVE data mode", "Are you sure?", function (result) {
        if (result !== "true") return;
        var port = env.preOfflinePort();
        env.setOfflineMode(false);
        if (config.reselectPortAfterOffline && port) env.selectPort(port);
    });
}

function startBoardHeader(config) {
    "use strict";

    var host = window.parent && window.parent !== window ? window.parent : window;
    var SEND_BLINK_MS = 200;
    var RECV_BLINK_MS = 250;
    var CONNECTING_REAPPLY_MS = 10;
    var DROPDOWN_FRAME_HEIGHT = config.debugComms === false ? 130 : 190;

    function $(id) { return document.getElementById(id); }

    function setClass(element, className) {
        if (element && element.className !== className) element.className = className;
    }

    function hostCall(name) {
        var fn = host[name];
        if (typeof fn !== "function") return undefined;
        return fn.apply(host, Array.prototype.slice.call(arguments, 1));
    }

    function offline() { return hostCall("offlineModeEnabled") === true; }
    function qtobj() { return host.qtobj || null; }

    function sessionGet(key) {
        try { return host.sessionStorage.getItem(key); } catch (e) { return null; }
    }
    function sessionSet(key, value) {
        try { host.sessionStorage.setItem(key, value); } catch (e) { /* storage unavailable */ }
    }

    // Adds a hook on the page window, keeping one that is already there.
    function addHook(name, fn) {
        var previous = host[name];
        host[name] = function () {
            if (typeof previous === "function") previous.apply(host, arguments);
            return fn.apply(null, arguments);
        };
    }

    function confirmDialog(title, text, cb) {
        var obj = qtobj();
        if (obj && typeof obj.confirm_dialog === "function" && !obj.isPlaceholder) obj.confirm_dialog(title, text, cb);
        else cb("false");
    }

    /* ---- Navigation ---------------------------------------------------------------------- */

    host.loadurl = function (url) { host.location = url; };

    var navLinks = Array.prototype.slice.call(document.querySelectorAll("#ribbon-nav .ribbon-link"));
    navLinks.forEach(function (link) {
        link.addEventListener("click", function (event) {
            event.preventDefault();
            if (link.getAttribute("aria-disabled") === "true" || link.classList.contains("disabled")) return;
            if (link.dataset.action === "reload") host.location.reload();
            else if (link.dataset.target) host.loadurl(link.dataset.target);
        });
    });
    var here = String(host.location.href).split("?")[0];
    navLinks.forEach(function (link) {
        if (link.dataset.target && link.dataset.target === here) link.classList.add("current");
    });

    /* ---- Module lamp ----------------------------------------------------------------------- */

    var moduleLamp = $("module-border");
    var connectingTimer = null;

    function stopConnecting() {
        if (connectingTimer !== null) {
            clearInterval(connectingTimer);
            connectingTimer = null;
        }
    }

    function showBoardStatus(status) {
        var lamp = headerModuleLampClass(status);
        setClass(moduleLamp, lamp);
        if (Number(status) === HEADER_BOARD_STATUS.Connecting) {
            if (connectingTimer === null) {
                connectingTimer = setInterval(function () { setClass(moduleLamp, "status partial"); }, CONNECTING_REAPPLY_MS);
            }
            return;
        }
        stopConnecting();
    }

    addHook("on_board_status", function (status) {
        if (!offline()) showBoardStatus(status);
    });

    /* ---- Send and receive lamps -------------------------------------------------------------- */

    function makeBlinker(lamp, ms) {
        var blinker = { lit: false, pending: false, other: null };
        blinker.blink = function () {
            if (blinker.lit) {
                if (blinker.other && blinker.other.lit) blinker.pending = true;
                return;
            }
            blinker.lit = true;
            setClass(lamp, "comms good");
            setTimeout(function () {
                blinker.lit = false;
                setClass(lamp, "comms off");
                if (blinker.pending) {
                    blinker.pending = false;
                    setTimeout(blinker.blink, 0);
                }
            }, ms);
        };
        return blinker;
    }

    var sendBlink = makeBlinker($("send-led"), SEND_BLINK_MS);
    var recvBlink = makeBlinker($("recv-led"), RECV_BLINK_MS);
    sendBlink.other = recvBlink;
    recvBlink.other = sendBlink;

    addHook("on_command_executed", function () { sendBlink.blink(); });
    addHook("on_data_recvd", function () {
        sessionSet("lastRecv", String(Date.now()));
        recvBlink.blink();
    });

    /* ---- Hardware connection drop-down --------------------------------------------------------- */

    var dropdown = $("hardware-dropdown");
    var hardwareLink = $("hardware-link");
    var portSelect = $("port-select");
    var boardSelect = $("board-select");
    var debugBox = $("debug-comms");
    var frame = window.frameElement || null;

    function setDropdownOpen(open) {
        dropdown.classList.toggle("hidden", !open);
        hardwareLink.setAttribute("aria-expanded", open ? "true" : "false");
        hardwareLink.classList.toggle("open", open);
        if (frame) {
            // The frame grows over the page while the drop-down shows; the page does not move.
            var extra = open ? DROPDOWN_FRAME_HEIGHT : 0;
            frame.style.height = extra ? (56 + extra) + "px" : "";
            frame.style.marginBottom = extra ? (-extra) + "px" : "";
            frame.style.position = extra ? "relative" : "";
            frame.style.zIndex = extra ? "100" : "";
        }
    }

    function dropdownOpen() { return !dropdown.classList.contains("hidden"); }

    function fillPorts(info) {
        var ports = (info && Array.isArray(info.ports)) ? info.ports.slice() : [];
        if (ports.indexOf("<None>") < 0) ports.unshift("<None>");
        var selected = info && typeof info.selected === "string" && ports.indexOf(info.selected) >= 0 ? info.selected : "<None>";
        while (portSelect.options.length > 0) portSelect.remove(0);
        ports.forEach(function (name) {
            var option = document.createElement("option");
            option.text = String(name);
            option.value = String(name);
            portSelect.add(option);
        });
        portSelect.value = selected;
    }

    hardwareLink.addEventListener("click", function (event) {
        event.preventDefault();
        event.stopPropagation();
        if (!dropdownOpen()) {
            fillPorts(host.portinfo);
            boardSelect.value = config.board;
            if (debugBox) debugBox.checked = hostCall("get_show_debug_comms") === true;
        }
        setDropdownOpen(!dropdownOpen());
    });

    dropdown.addEventListener("click", function (event) { event.stopPropagation(); });
    document.addEventListener("click", function () { if (dropdownOpen()) setDropdownOpen(false); });
    try {
        host.document.addEventListener("click", function () { if (dropdownOpen()) setDropdownOpen(false); });
    } catch (e) { /* no page document */ }

    portSelect.addEventListener("change", function () {
        var port = portSelect.value;
        if (!host.portinfo) host.portinfo = { selected: port, ports: [] };
        host.portinfo.selected = port;
        var obj = qtobj();
        if (obj && typeof obj.update_port_selection === "function") obj.update_port_selection(port);
    });

    boardSelect.addEventListener("change", function () {
        headerBoardChosen(config, boardSelect.value, {
            confirm: confirmDialog,
            getCurrentBoard: function () {
                try { return host.localStorage.getItem("currentBoard"); } catch (e) { return null; }
            },
            setCurrentBoard: function (address) {
                try {
                    if (address === null || address === undefined) host.localStorage.removeItem("currentBoard");
                    else host.localStorage.setItem("currentBoard", address);
                } catch (e) { /* storage unavailable */ }
            },
            load: function (address) { host.location = address; },
            showBoard: function (name) { boardSelect.value = name; }
        });
    });

    if (debugBox) {
        debugBox.addEventListener("change", function () { hostCall("set_show_debug_comms", debugBox.checked); });
    }

    addHook("on_ports_updated", function (info) { fillPorts(info); });

    /* ---- Offline mode ------------------------------------------------------------------------------ */

    var exitOffline = $("exit-offline-link");
    exitOffline.addEventListener("click", function (event) {
        event.preventDefault();
        if (!qtobj()) return;
        headerExitOffline(config, {
            confirm: confirmDialog,
            preOfflinePort: function () { return sessionGet("preOfflineCOM"); },
            setOfflineMode: function (enabled) { hostCall("setOfflineMode", enabled); },
            selectPort: function (port) {
                var obj = qtobj();
                if (obj && typeof obj.update_port_selection === "function") obj.update_port_selection(port);
            }
        });
    });

    function showOfflineState(isOffline) {
        exitOffline.classList.toggle("hidden", !isOffline);
        hardwareLink.classList.toggle("hidden", isOffline);
        $("comms-lamps").classList.toggle("hidden", isOffline);
        navLinks.forEach(function (link) { link.classList.toggle("disabled", false); });
        if (isOffline) setDropdownOpen(false);
    }

    addHook("on_offline_mode_enabled", function (enabled) { showOfflineState(enabled); });

    /* ---- Page disabled ---------------------------------------------------------------------------- */

    addHook("on_page_disabled", function (disabled) {
        $("ribbon-nav").classList.toggle("no-input", !!disabled);
        navLinks.forEach(function (link) { link.classList.toggle("disabled", !!disabled && offline()); });
    });

    /* ---- Start -------------------------------------------------------------------------------------- */

    var isOffline = offline();
    showOfflineState(isOffline);
    if (!isOffline) {
        var stored = typeof host.board_status === "number" ? host.board_status : Number(sessionGet("board_status"));
        showBoardStatus(isNaN(stored) ? HEADER_BOARD_STATUS.None : stored);
    }
}

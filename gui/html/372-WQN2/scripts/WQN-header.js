/*
 * Header ribbon of the 372-WQN2 pages; the 372-MCX and 372-KMX headers run
 * the same code with their own configurations (MCX-header.js, the 372-KMX
 * header.js). It runs in the header frame and works on its parent window
 * (the page), whose runtime it reaches through hooks.
 *
 * A configuration: { board, storeBeforeConfirm, reselectPortAfterOffline,
 * and optionally debugComms (false: no Debug Comms box), boardPages (the
 * boards offered, default BOARD_MAIN_PAGES), confirmOwnBoard (the own board
 * is offered like the others), linkLamps (the header has link lamps; no
 * port darkens the module lamp and hides them), staleLamps ({ partialMs,
 * errorMs, staticPages }: old data turns the lamps partial or error except
 * on pages whose address starts with one of staticPages), continuousLog
 * ({ filePrefix }: the record link) }.
 */

var BOARD_MAIN_PAGES = {
    "372-KMX": "qrc:/html/372-KMX/stack-view.html",
    "372-WQN2": "qrc:/html/372-WQN2/main-view.html",
    "372-MCX": "qrc:/html/372-MCX/MCX-main-view.html"
};

// Replies older than these turn the module lamp partial, then error.
var HEADER_STALE_LAMPS = { partialMs: 2500, errorMs: 15000, staticPages: [] };

var WQN_HEADER_CONFIG = {
    board: "372-WQN2",
    // Ask first, remember the choice only when confirmed.
    storeBeforeConfirm: false,
    // Leaving offline mode reselects the port used before it.
    reselectPortAfterOffline: true,
    staleLamps: HEADER_STALE_LAMPS
};

var HEADER_BOARD_STATUS = { None: 0, Connecting: 1, Connected: 2, Lost: 3, Unavailable: 4 };

// The module lamp's class for a board status.
function headerModuleLampClass(status) {
    status = Number(status);
    if (status === HEADER_BOARD_STATUS.Connecting) return "status partial";
    if (status === HEADER_BOARD_STATUS.Connected) return "status good";
    return "status error";
}

var HEADER_PORT_CLOSED = 2;

// The entry the port list shows: the module's port, or "<None>" when it is
// not offered or did not open (then choosing it again tries it again).
function headerShownPort(info, ports, portStatus) {
    var selected = info && typeof info.selected === "string" && ports.indexOf(info.selected) >= 0 ? info.selected : "<None>";
    return Number(portStatus) === HEADER_PORT_CLOSED ? "<None>" : selected;
}

// A choice in the "Board Type" list. `env`: confirm(title, text, cb),
// getCurrentBoard(), setCurrentBoard(address or null), load(address),
// showBoard(name). The 372-WQN2 header asks first and remembers the board
// only when confirmed; the 372-MCX header remembers it at once and, when
// the user declines, puts the previous choice back.
function headerBoardChosen(config, board, env) {
    var address = (config.boardPages || BOARD_MAIN_PAGES)[board];
    if (!address || (board === config.board && !config.confirmOwnBoard)) return;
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
        // The port first: leaving offline mode reloads the page, and a call
        // made after that may never reach the application.
        if (config.reselectPortAfterOffline && port) env.selectPort(port);
        env.setOfflineMode(false);
    });
}

// A send or receive lamp. Activity lights it; it changes at most once per
// `holdMs` (HEADER_LAMP_HOLD_MS: twice a second), so while commands flow it
// blinks at that pace, and with nothing to show no timer runs. show(lit)
// changes the lamp; timers has setTimeout.
var HEADER_LAMP_HOLD_MS = 500;

function makeActivityLamp(show, holdMs, timers) {
    var lamp = { lit: false, holding: false, pending: false };
    function hold() {
        lamp.holding = true;
        timers.setTimeout(endHold, holdMs);
    }
    function light() {
        lamp.pending = false;
        lamp.lit = true;
        show(true);
        hold();
    }
    function endHold() {
        if (lamp.lit) {
            lamp.lit = false;
            show(false);
            hold();
            return;
        }
        lamp.holding = false;
        if (lamp.pending) light();
    }
    lamp.activity = function () {
        if (lamp.holding) lamp.pending = true;
        else light();
    };
    return lamp;
}

function startBoardHeader(config) {
    "use strict";

    var host = window.parent && window.parent !== window ? window.parent : window;
    var CONNECTING_REAPPLY_MS = 10;
    // Room around the open drop-down for its shadow.
    var DROPDOWN_SHADOW_PX = 16;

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

    // Through the page runtime when it is there: it holds values that wait
    // for the next frame to be written (sessionSetSoon).
    function sessionGet(key) {
        if (typeof host.sessionGet === "function") return host.sessionGet(key);
        try { return host.sessionStorage.getItem(key); } catch (e) { return null; }
    }
    function sessionSet(key, value) {
        if (typeof host.sessionSet === "function") return host.sessionSet(key, value);
        try { host.sessionStorage.setItem(key, value); } catch (e) { /* storage unavailable */ }
    }
    // For what changes with every reply.
    function sessionSetSoon(key, value) {
        if (typeof host.sessionSetSoon === "function") host.sessionSetSoon(key, value);
        else sessionSet(key, value);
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

    /* ---- Link lamps --------------------------------------------------------------------------- */

    // Only the status pages (the shared status rules) show link lamps; on
    // the others the slot takes no room.
    var lampSlot = $("link-lamps");
    if (lampSlot && !host.commonspecs) lampSlot.classList.add("hidden");

    function hideLinkLamps() {
        setClass($("uplinkStatus"), "hidden status off");
        setClass($("downlinkStatus"), "hidden status off");
        $("uplinkArrow").classList.add("hidden");
        $("downlinkArrow").classList.add("hidden");
    }

    function darkenLinkLamps() {
        ["uplinkStatus", "downlinkStatus"].forEach(function (id) {
            var lamp = $(id);
            if (lamp.classList.contains("hidden")) return;
            setClass(lamp, "status off");
        });
    }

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
        // The connection's own answer is the newest data: the age of the
        // data counts from it, never from a receive before the module was
        // lost or the page went offline (that would turn the lamp of a fresh
        // connection partial with its first command).
        if (Number(status) === HEADER_BOARD_STATUS.Connected) sessionSetSoon("lastRecv", String(Date.now()));
        if (!offline()) showBoardStatus(status);
    });

    /* ---- Send and receive lamps -------------------------------------------------------------- */

    function commsLamp(id) {
        var element = $(id);
        return makeActivityLamp(function (lit) { setClass(element, lit ? "comms good" : "comms off"); },
            HEADER_LAMP_HOLD_MS, window);
    }

    var sendLamp = commsLamp("send-led");
    var recvLamp = commsLamp("recv-led");

    // Pages that do not refresh (settings, advanced) keep no connection indicator.
    function staticPage() {
        var address = String(host.location.href);
        return config.staleLamps.staticPages.some(function (prefix) { return address.indexOf(prefix) === 0; });
    }

    // Data older than the stale limits turns the module lamp partial, then error.
    function showStaleData() {
        var last = Number(sessionGet("lastRecv"));
        if (sessionGet("lastRecv") === null || isNaN(last) || staticPage()) return;
        var age = Date.now() - last;
        if (age > config.staleLamps.errorMs) {
            stopConnecting();
            setClass(moduleLamp, "status error");
            if (config.linkLamps) darkenLinkLamps();
        } else if (age > config.staleLamps.partialMs) {
            setClass(moduleLamp, "status partial");
            if (config.linkLamps) darkenLinkLamps();
        }
    }

    addHook("on_command_executed", function () {
        if (config.staleLamps) showStaleData();
        sendLamp.activity();
    });
    // The page's data went old or came back (the page runtime tells, also
    // when no command goes out any more): link lamps dark, or shown again
    // from the last faults.
    addHook("on_data_stale", function (stale) {
        if (stale && config.staleLamps) showStaleData();
        if (!config.linkLamps) return;
        if (stale) darkenLinkLamps();
        else if (host.kmx_link_faults && typeof host.applyLinkFaultsToHeader === "function") host.applyLinkFaultsToHeader(host.kmx_link_faults);
    });
    addHook("on_data_recvd", function () {
        sessionSetSoon("lastRecv", String(Date.now()));
        recvLamp.activity();
    });

    /* ---- Hardware connection drop-down --------------------------------------------------------- */

    var dropdown = $("hardware-dropdown");
    var hardwareLink = $("hardware-link");
    var portSelect = $("port-select");
    var boardSelect = $("board-select");
    var debugBox = $("debug-comms");
    var frame = window.frameElement || null;

    // While the drop-down shows, the frame grows over the page (the page
    // does not move) and is clipped to the ribbon and the drop-down's own
    // box: the rest of the page stays in view and takes its clicks.
    function overlayFrame(open) {
        if (!frame) return;
        var style = frame.style;
        if (!open) {
            ["height", "marginBottom", "position", "zIndex", "clipPath", "background"].forEach(function (name) { style[name] = ""; });
            return;
        }
        var ribbonHeight = $("ribbon").offsetHeight;
        var box = dropdown.getBoundingClientRect();
        var pad = DROPDOWN_SHADOW_PX;
        var bottom = Math.ceil(box.bottom + pad);
        var extra = Math.max(0, bottom - ribbonHeight);
        var left = Math.max(0, Math.floor(box.left - pad));
        var right = Math.ceil(box.right + pad);
        style.height = (ribbonHeight + extra) + "px";
        style.marginBottom = (-extra) + "px";
        style.position = "relative";
        style.zIndex = "100";
        style.background = "transparent";
        var top = ribbonHeight + "px";
        var points = [["0px", "0px"], ["100%", "0px"], ["100%", top], [right + "px", top], [right + "px", bottom + "px"],
            [left + "px", bottom + "px"], [left + "px", top], ["0px", top]];
        style.clipPath = "polygon(" + points.map(function (p) { return p.join(" "); }).join(", ") + ")";
    }

    function setDropdownOpen(open) {
        dropdown.classList.toggle("hidden", !open);
        hardwareLink.setAttribute("aria-expanded", open ? "true" : "false");
        hardwareLink.classList.toggle("open", open);
        overlayFrame(open);
    }

    function dropdownOpen() { return !dropdown.classList.contains("hidden"); }

    function fillPorts(info) {
        var ports = (info && Array.isArray(info.ports)) ? info.ports.slice() : [];
        if (ports.indexOf("<None>") < 0) ports.unshift("<None>");
        var selected = headerShownPort(info, ports, host.port_status);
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
        if (config.linkLamps && port === "<None>") {
            stopConnecting();
            setClass(moduleLamp, "status off");
            hideLinkLamps();
        }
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
        if (config.continuousLog) $("record-link").classList.toggle("hidden", isOffline);
        navLinks.forEach(function (link) { link.classList.toggle("disabled", false); });
        if (isOffline) setDropdownOpen(false);
    }

    addHook("on_offline_mode_enabled", function (enabled) { showOfflineState(enabled); });

    /* ---- Page disabled ---------------------------------------------------------------------------- */

    addHook("on_page_disabled", function (disabled) {
        $("ribbon-nav").classList.toggle("no-input", !!disabled);
        navLinks.forEach(function (link) { link.classList.toggle("disabled", !!disabled && offline()); });
    });

    /* ---- Continuous log ------------------------------------------------------------------------------- */

    var recordLink = $("record-link");

    function logFileName() {
        var d = new Date();
        var two = function (n) { return (n < 10 ? "0" : "") + n; };
        return config.continuousLog.filePrefix + d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + "-" +
            two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds()) + ".log";
    }

    // Recording, paused while its records cannot be written (a full disk),
    // or not recording.
    function showRecording(active) {
        var trouble = (active && hostCall("clogTroubleState")) || { text: "", paused: false };
        recordLink.classList.toggle("recording", !!active && !trouble.paused);
        recordLink.classList.toggle("paused", !!active && !!trouble.paused);
        $("record-text").textContent = !active ? "Record" : trouble.paused ? "Paused" : "Stop";
        var file = sessionGet("clog_file_path") || "the log file";
        recordLink.title = !active ? "Record a continuous log of the module's registers"
            : trouble.paused ? trouble.text + " - " + file + " - click to stop"
            : "Recording to " + file + " - click to stop";
    }

    if (config.continuousLog) {
        recordLink.addEventListener("click", function (event) {
            event.preventDefault();
            if (typeof host.startRecordingCLog !== "function") return;
            if (hostCall("clogRecordingActive") === true) {
                hostCall("stopRecordingCLog");
                return;
            }
            var obj = qtobj();
            if (!obj || typeof obj.save_file_dialog !== "function") return;
            obj.save_file_dialog("Record Continuous Log", "Log files (*.log);;All files (*)", logFileName(), "continuous_log",
                function (path) {
                    if (path) hostCall("startRecordingCLog", path);
                });
        });

        addHook("on_recording_active", function (active) { showRecording(active); });
        addHook("on_recording_trouble", function () { showRecording(hostCall("clogRecordingActive") === true); });
    }

    /* ---- Start -------------------------------------------------------------------------------------- */

    var isOffline = offline();
    showOfflineState(isOffline);
    if (config.continuousLog) {
        if (typeof host.startRecordingCLog !== "function") recordLink.classList.add("hidden");
        showRecording(hostCall("clogRecordingActive") === true);
    }
    if (!isOffline) {
        var stored = typeof host.board_status === "number" ? host.board_status : Number(sessionGet("board_status"));
        showBoardStatus(isNaN(stored) ? HEADER_BOARD_STATUS.None : stored);
    }
    if (config.linkLamps && host.kmx_link_faults && typeof host.applyLinkFaultsToHeader === "function") {
        host.applyLinkFaultsToHeader(host.kmx_link_faults);
    }
}

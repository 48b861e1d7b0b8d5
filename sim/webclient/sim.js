// Page side of the simulated web client: knobs, the login code, the simulated scan, the title changes of a
// login, the stored session, the call recorder and the page's own misbehaviours (reload, logout, dialogs,
// popups, floods). The bridge script ("js.abr") finds all of this in window.__sim.
(function () {
    "use strict";

    var SESSION_KEY = "sim.session";
    var ONCE_KEY = "sim.once";

    var DEFAULTS = {
        scan: -1,            // ms after the code is shown until a simulated scan; -1 waits for __sim.scan()
        blank: 0,            // ms the canvas stays blank before the code is drawn
        qrRefresh: 20000,    // ms between new codes while nobody scans; 0 keeps the first code
        titles: 4,           // title changes of a login
        titleGap: 250,       // ms between those title changes
        resume: 0,           // ms before a stored session starts its title changes
        myNumber: "5511987654321",
        pushname: "Simulated phone",
        reloadAfter: 0,      // s after login until the page reloads itself (once per session)
        logoutAfter: 0,      // s after login until the phone ends the session (stored login dropped)
        disconnectAfter: 0,  // s after login until the phone loses its connection
        dialogs: "",         // alert,confirm,prompt,beforeunload
        dialogAt: 1000,      // ms after login
        popups: "",          // window,tab,mailto,file
        popupAt: 1500,       // ms after login
        popupUrl: "https://example.com/sim-popup",
        flood: 0,            // console lines written at once after login
        floodKind: "battery",
        floodAt: 3000,       // ms after login
        floodPerSec: 0,      // 0 writes the whole flood in one go
        incomingEvery: 0,    // ms between simulated incoming messages; 0 = none
        record: true,        // post each bridge call to /record when served over http
        pollMs: 500          // ms between fetches of /events (phone-side actions); 0 = no polling
    };

    var served = location.protocol === "http:" || location.protocol === "https:";
    var sim = window.__sim = window.__sim || {};
    sim.knobs = Object.assign({}, DEFAULTS);
    sim.calls = sim.calls || [];
    sim.loggedIn = false;
    sim.connected = true;
    sim.phase = "loading";
    sim.titleLog = [];
    sim.dialogResults = [];
    sim.pendingIncoming = [];
    sim.loadId = Math.random().toString(36).slice(2, 10);

    var seq = 0;
    var timers = [];

    function later(ms, fn) {
        var id = setTimeout(fn, Math.max(0, Number(ms) || 0));
        timers.push(id);
        return id;
    }

    function knob(name) {
        return sim.knobs[name];
    }

    function listKnob(name) {
        var value = knob(name);
        if (Array.isArray(value)) return value.map(String);
        if (value === undefined || value === null || value === false || value === "") return [];
        return String(value).split(",").map(function (s) { return s.trim(); }).filter(Boolean);
    }

    function parseQueryValue(text) {
        if (text === "") return true;
        if (text === "true") return true;
        if (text === "false") return false;
        if (/^-?\d+(\.\d+)?$/.test(text)) return Number(text);
        return text;
    }

    function queryKnobs() {
        var out = {};
        new URLSearchParams(location.search).forEach(function (value, key) {
            out[key] = parseQueryValue(value);
        });
        return out;
    }

    // ---- call recorder ------------------------------------------------------------------------------------

    function plain(value, depth) {
        if (value === undefined) return null;
        if (typeof value === "function") return "[function]";
        if (value === null || typeof value !== "object") return value;
        if (depth > 6) return "[deep]";
        if (Array.isArray(value)) return value.map(function (v) { return plain(v, depth + 1); });
        var out = {};
        Object.keys(value).forEach(function (k) { out[k] = plain(value[k], depth + 1); });
        return out;
    }

    // Synchronous, so a call is on the server's record before the page acts on it: a renderer or a
    // program killed right after a send cannot lose its trace.
    function post(line) {
        try {
            var xhr = new XMLHttpRequest();
            xhr.open("POST", "/record", false);
            xhr.setRequestHeader("Content-Type", "application/x-ndjson");
            xhr.send(line + "\n");
        } catch (e) { }
    }

    sim.record = function (fn, args) {
        var entry = {
            seq: ++seq,
            fn: String(fn),
            args: plain(Array.prototype.slice.call(args || []), 0),
            t: Date.now(),
            load: sim.loadId
        };
        sim.calls.push(entry);
        if (served && knob("record") !== false) {
            post(JSON.stringify(entry));
        }
        return entry;
    };

    sim.callsOf = function (fn) {
        return sim.calls.filter(function (c) { return c.fn === fn; });
    };

    // ---- session ------------------------------------------------------------------------------------------

    function storedSession() {
        try {
            var raw = localStorage.getItem(SESSION_KEY);
            return raw ? JSON.parse(raw) : null;
        } catch (e) {
            return null;
        }
    }

    function storeSession() {
        localStorage.setItem(SESSION_KEY, JSON.stringify({
            number: String(knob("myNumber")),
            pushname: String(knob("pushname")),
            since: Date.now()
        }));
    }

    function onceDone(name) {
        try {
            var done = JSON.parse(sessionStorage.getItem(ONCE_KEY) || "{}");
            if (done[name]) return true;
            done[name] = true;
            sessionStorage.setItem(ONCE_KEY, JSON.stringify(done));
        } catch (e) { }
        return false;
    }

    // ---- login code ---------------------------------------------------------------------------------------

    var codeTimer = 0;
    var codeSerial = 0;

    function randomToken(length) {
        var alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        var bytes = new Uint8Array(length);
        crypto.getRandomValues(bytes);
        var out = "";
        for (var i = 0; i < length; i++) out += alphabet[bytes[i] % alphabet.length];
        return out;
    }

    function drawCode() {
        var canvas = document.getElementById("login-code");
        if (!canvas || sim.phase !== "code") return;
        codeSerial++;
        sim.code = "sim1@" + randomToken(40) + "," + randomToken(24) + "," + randomToken(24) + "," + codeSerial;
        SimQr.paint(canvas, sim.code, codeSerial * 2654435761);
        document.getElementById("code-state").hidden = true;
        var refresh = Number(knob("qrRefresh")) || 0;
        if (refresh > 0) codeTimer = later(refresh, drawCode);
    }

    function showCode() {
        sim.phase = "code";
        var canvas = document.getElementById("login-code");
        var ctx = canvas.getContext("2d");
        ctx.clearRect(0, 0, canvas.width, canvas.height);
        canvas.addEventListener("click", function () { sim.scan(); });
        later(knob("blank"), function () {
            drawCode();
            var scanDelay = Number(knob("scan"));
            if (scanDelay >= 0) later(scanDelay, function () { sim.scan(); });
        });
    }

    // ---- login --------------------------------------------------------------------------------------------

    function loginTitles(count) {
        var base = ["Connecting...", "Loading your chats", "Web client - syncing"];
        var titles = [];
        for (var i = 0; i < count; i++) {
            var t = i === count - 1 ? "Web client" : (base[i] || "(" + i + ") Web client");
            if (titles.length && titles[titles.length - 1] === t) t = "(" + (i + 1) + ") Web client";
            titles.push(t);
        }
        return titles;
    }

    function setTitle(text) {
        document.title = text;
        sim.titleLog.push(text);
    }

    function enterApp() {
        var landing = document.getElementById("landing");
        if (landing) landing.remove(); // the code canvas leaves with it: no canvas once logged in
        document.getElementById("app").hidden = false;
        var session = storedSession() || {};
        document.getElementById("me-name").textContent = session.pushname || String(knob("pushname"));
        document.getElementById("me-number").textContent = "+" + (session.number || String(knob("myNumber")));
        document.getElementById("status-line").textContent = "Online";
    }

    function startLogin(fromStore) {
        if (sim.phase === "login" || sim.phase === "ready") return;
        clearTimeout(codeTimer);
        sim.phase = "login";
        if (!fromStore) storeSession();
        sim.loggedIn = true;
        sim.connected = true;
        // The page library on the stand-in page follows the login (its stream leaves the login code).
        if (typeof sim.onLogin === "function") sim.onLogin(!!fromStore);
        enterApp();
        var titles = loginTitles(Math.max(0, Number(knob("titles")) || 0));
        var gap = Math.max(0, Number(knob("titleGap")) || 0);
        titles.forEach(function (t, i) {
            later(gap * (i + 1), function () { setTitle(t); });
        });
        later(gap * (titles.length + 1), afterLogin);
    }

    sim.scan = function () {
        if (sim.phase !== "code") return false;
        startLogin(false);
        return true;
    };

    function afterLogin() {
        sim.phase = "ready";
        var reload = Number(knob("reloadAfter")) || 0;
        if (reload > 0 && !onceDone("reload")) later(reload * 1000, function () { location.reload(); });
        var logout = Number(knob("logoutAfter")) || 0;
        if (logout > 0) later(logout * 1000, function () { sim.logout(); });
        var disconnect = Number(knob("disconnectAfter")) || 0;
        if (disconnect > 0) later(disconnect * 1000, function () { sim.disconnect(); });
        if (listKnob("dialogs").length) later(knob("dialogAt"), runDialogs);
        if (listKnob("popups").length) later(knob("popupAt"), runPopups);
        var flood = Number(knob("flood")) || 0;
        if (flood > 0) later(knob("floodAt"), function () { sim.flood(flood, knob("floodKind"), knob("floodPerSec")); });
        var every = Number(knob("incomingEvery")) || 0;
        if (every > 0) {
            var n = 0;
            var tick = function () {
                n++;
                sim.receive(null, "Incoming message " + n);
                later(every, tick);
            };
            later(every, tick);
        }
    }

    // ---- phone side hooks ---------------------------------------------------------------------------------

    sim.logout = function () {
        localStorage.clear();
        location.reload();
    };

    sim.disconnect = function () {
        sim.connected = false;
        var line = document.getElementById("status-line");
        if (line) line.textContent = "Phone not connected";
    };

    sim.reconnect = function () {
        sim.connected = true;
        var line = document.getElementById("status-line");
        if (line) line.textContent = "Online";
    };

    // A message from a contact; the bridge files it as unread. from: digits or chat id, null = any contact.
    sim.receive = function (from, body) {
        var message = { from: from, body: String(body), t: Date.now() };
        if (typeof sim.onIncoming === "function") sim.onIncoming(message);
        else sim.pendingIncoming.push(message);
        return message;
    };

    sim.incomingCall = function (from) {
        if (typeof sim.onIncomingCall === "function") sim.onIncomingCall(from);
    };

    sim.setKnob = function (name, value) {
        if (value === undefined || value === null) delete sim.knobs[name];
        else sim.knobs[name] = value;
        return sim.knobs[name];
    };

    sim.state = function () {
        return {
            phase: sim.phase,
            loggedIn: sim.loggedIn,
            connected: sim.connected,
            title: document.title,
            titles: sim.titleLog.slice(),
            calls: sim.calls.length,
            hasSession: storedSession() !== null,
            bridge: !!(window.WAPI && window.WAPI.simBridgeVersion)
        };
    };

    // ---- floods, dialogs, popups --------------------------------------------------------------------------

    function floodLine(kind, i) {
        switch (kind) {
        case "text":
            return "flood line " + i;
        case "empty":
            return JSON.stringify({ name: "getUnreadMessages", result: JSON.stringify({ result: [] }) });
        case "delivered":
            return JSON.stringify({ name: "getIsDelivered", result: JSON.stringify({ result: i + "@c.us" }) });
        case "unknown":
            return JSON.stringify({ name: "zzFloodUnknown", result: JSON.stringify({ result: i }) });
        case "mixed":
            return floodLine(["battery", "text", "empty", "delivered", "unknown"][i % 5], i);
        default:
            return JSON.stringify({ name: "getBatteryLevel", result: JSON.stringify({ result: i }) });
        }
    }

    // Writes count console lines numbered 0..count-1; perSecond 0 writes them all at once.
    sim.flood = function (count, kind, perSecond) {
        count = Math.max(0, Number(count) || 0);
        kind = kind || "battery";
        perSecond = Number(perSecond) || 0;
        if (perSecond <= 0) {
            for (var i = 0; i < count; i++) console.log(floodLine(kind, i));
            return count;
        }
        var next = 0;
        var perTick = Math.max(1, Math.round(perSecond / 100));
        var timer = setInterval(function () {
            for (var k = 0; k < perTick && next < count; k++, next++) console.log(floodLine(kind, next));
            if (next >= count) clearInterval(timer);
        }, 10);
        return count;
    };

    function runDialogs() {
        listKnob("dialogs").forEach(function (kind) {
            var result;
            switch (kind) {
            case "alert":
                result = window.alert("Simulated alert from the web client");
                break;
            case "confirm":
                result = window.confirm("Simulated question: keep the session?");
                break;
            case "prompt":
                result = window.prompt("Simulated prompt: your name?", "default");
                break;
            case "beforeunload":
                window.addEventListener("beforeunload", function (e) {
                    e.preventDefault();
                    e.returnValue = "Leave the simulated web client?";
                    return e.returnValue;
                });
                result = "armed";
                break;
            default:
                result = "unknown dialog " + kind;
            }
            sim.dialogResults.push({ kind: kind, result: result === undefined ? null : result });
            console.log("sim: dialog " + kind + " -> " + JSON.stringify(result === undefined ? null : result));
        });
    }

    function runPopups() {
        var url = String(knob("popupUrl"));
        listKnob("popups").forEach(function (kind) {
            var opened = null;
            switch (kind) {
            case "window":
                opened = window.open(url, "_blank", "width=400,height=300");
                break;
            case "tab":
                var a = document.createElement("a");
                a.href = url;
                a.target = "_blank";
                a.rel = "noopener";
                document.body.appendChild(a);
                a.click();
                a.remove();
                break;
            case "mailto":
                opened = window.open("mailto:someone@example.com", "_blank");
                break;
            case "file":
                opened = window.open("file:///etc/hostname", "_blank");
                break;
            default:
                break;
            }
            console.log("sim: popup " + kind + (opened ? " opened" : " requested"));
        });
    }

    // ---- phone-side events from the server ----------------------------------------------------------------

    function applyEvent(ev) {
        switch (ev && ev.do) {
        case "scan":
            sim.scan();
            break;
        case "logout":
            sim.logout();
            break;
        case "reload":
            location.reload();
            break;
        case "disconnect":
            sim.disconnect();
            break;
        case "reconnect":
            sim.reconnect();
            break;
        case "receive":
            sim.receive(ev.from || null, ev.body === undefined ? "Hello" : ev.body);
            break;
        case "call":
            sim.incomingCall(ev.from || null);
            break;
        case "knob":
            sim.setKnob(String(ev.name), ev.value);
            break;
        case "flood":
            sim.flood(ev.count, ev.kind, ev.perSecond);
            break;
        case "dialogs":
            sim.setKnob("dialogs", ev.kinds);
            runDialogs();
            break;
        case "popups":
            sim.setKnob("popups", ev.kinds);
            runPopups();
            break;
        default:
            console.log("sim: unknown event " + JSON.stringify(ev));
        }
    }

    function pollEvents() {
        var every = Number(knob("pollMs")) || 0;
        if (!served || every <= 0) return;
        var failures = 0;
        var tick = function () {
            fetch("/events", { cache: "no-store" })
                .then(function (r) { return r.ok ? r.json() : []; })
                .then(function (events) {
                    failures = 0;
                    (Array.isArray(events) ? events : []).forEach(applyEvent);
                })
                .catch(function () { failures++; })
                .then(function () {
                    // A server that went away stops the poll instead of filling the console with errors.
                    if (failures < 3) setTimeout(tick, every);
                });
        };
        setTimeout(tick, every);
    }

    // ---- start --------------------------------------------------------------------------------------------

    function start() {
        if (storedSession()) {
            later(knob("resume"), function () { startLogin(true); });
        } else {
            showCode();
        }
    }

    function loadKnobs() {
        if (!served) return Promise.resolve({});
        return fetch("/knobs.json", { cache: "no-store" })
            .then(function (r) { return r.ok ? r.json() : {}; })
            .catch(function () { return {}; });
    }

    loadKnobs().then(function (serverKnobs) {
        Object.assign(sim.knobs, serverKnobs || {}, queryKnobs());
        sim.knobsReady = true;
        start();
        pollEvents();
    });
})();

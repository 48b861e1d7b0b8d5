// Set-up of the stand-in page library on the simulator's stand-in page (standin.html, which the build
// makes from index.html): its knobs from the server's knob "standIn" and the query's
// "standIn.<name>=value"; the library starts at the login code (knob "qr", true unless set) and
// leaves it when the page logs in. Each send it is asked for is posted to /record before it acts
// ({"fn":"WPP.chat.send", "args":[to, content], "mode": <stream mode>, ...}), and so is each change
// of its stream mode ({"fn":"WPP.stream", "mode":"QR"|"SYNCING"|"MAIN"}).
(function () {
    "use strict";
    var served = location.protocol === "http:" || location.protocol === "https:";
    var knobs = {};
    if (served) {
        try {
            var xhr = new XMLHttpRequest();
            xhr.open("GET", "/knobs.json", false);
            xhr.send();
            var all = JSON.parse(xhr.responseText || "{}");
            if (all && typeof all.standIn === "object" && all.standIn) knobs = all.standIn;
        } catch (e) { }
    }
    new URLSearchParams(location.search).forEach(function (value, name) {
        if (name.indexOf("standIn.") !== 0) return;
        var v;
        try { v = JSON.parse(value); } catch (e) { v = value; }
        knobs[name.slice(8)] = v;
    });
    // As the real web client: the library starts at the login code and follows the page's login.
    if (!("qr" in knobs)) knobs.qr = true;
    window.__standInKnobs = knobs;
    var sim = window.__sim = window.__sim || {};
    sim.onLogin = function () {
        if (window.__standIn) window.__standIn.scan();
    };
    var seq = 0;
    window.__standInRecord = function (entry) {
        if (!served) return;
        var line = entry.stream
            ? { seq: ++seq, fn: "WPP.stream", mode: entry.stream, t: Date.now() }
            : { seq: ++seq, fn: "WPP.chat.send", kind: entry.kind, args: [entry.to, entry.content],
                mode: window.__standIn ? window.__standIn.state.mode : "", t: Date.now() };
        try {
            var post = new XMLHttpRequest();
            post.open("POST", "/record", false);
            post.setRequestHeader("Content-Type", "application/x-ndjson");
            post.send(JSON.stringify(line) + "\n");
        } catch (e) { }
    };
})();

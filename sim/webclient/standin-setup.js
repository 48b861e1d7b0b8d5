// Set-up of the stand-in page library on the simulator's stand-in page (standin.html, which the build
// makes from index.html): its knobs from the server's knob "standIn" and the query's
// "standIn.<name>=value", and each send it is asked for
// posted to /record before it acts ({"fn":"WPP.chat.send", "args":[to, content], ...}).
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
    window.__standInKnobs = knobs;
    var seq = 0;
    window.__standInRecord = function (entry) {
        if (!served) return;
        try {
            var post = new XMLHttpRequest();
            post.open("POST", "/record", false);
            post.setRequestHeader("Content-Type", "application/x-ndjson");
            post.send(JSON.stringify({ seq: ++seq, fn: "WPP.chat.send", kind: entry.kind, args: [entry.to, entry.content], t: Date.now() }) + "\n");
        } catch (e) { }
    };
})();

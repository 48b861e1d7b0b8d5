#!/usr/bin/env node
// Builds js.abr: the version header the program's loader reads, the licence notices of the bundled
// library, the preamble and the library bundle (loaded once per document), then our adapter.
// Usage: node build.js <output folder> [<node_modules folder>] [--lock <package-lock.json>]
//                      [--script-version <Version_JS>]
// Writes js.abr, js.abr.sha256 (the value for BridgeScriptDigest) and THIRD-PARTY-NOTICES.txt.
// The lockfile the installed library must match is bridge/package-lock.json unless --lock names the
// one of another library version's work folder (scripts/bridge-build).
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

// Version of the script (first header field) and the oldest program component and browser runtime
// it runs with; the loader refuses a script that asks for newer ones than it has.
const SCRIPT_VERSION = '2.0.0.0';
const COMPONENT_MIN = '4.0.2.0';
const RUNTIME_MIN = '78.3.0';

// Markers around the part that may go into a document before the page's own scripts; the program
// takes that part from here for its document-creation script.
const EARLY_BEGIN = '//@early-begin';
const EARLY_END = '//@early-end';

const here = __dirname;
let libDir = path.join(here, 'node_modules', '@wppconnect', 'wa-js');

function read(file) {
    return fs.readFileSync(file, 'utf8');
}

function commentBlock(text) {
    return text.replace(/\r\n?/g, '\n').replace(/\s+$/, '').split('\n')
        .map((line) => ('// ' + line.replace(/\*\//g, '* /')).trimEnd());
}

// The library's settings before it loads: no analytics, no third-party link-preview servers (an
// empty list; null would mean its built-in servers), no device name of its own.
function preamble() {
    return [
        'window.WPPConfig = {',
        '    disableGoogleAnalytics: true,',
        '    googleAnalyticsId: null,',
        '    linkPreviewApiServers: [],',
        '    deviceName: false,',
        '    poweredBy: null,',
        '    sendStatusToDevice: false',
        '};',
    ];
}

function build(outDir, modulesDir, options = {}) {
    if (modulesDir) {
        libDir = path.join(modulesDir, '@wppconnect', 'wa-js');
    }
    const pkg = JSON.parse(read(path.join(libDir, 'package.json')));
    const lock = JSON.parse(read(options.lockFile || path.join(here, 'package-lock.json')));
    const scriptVersion = options.scriptVersion || SCRIPT_VERSION;
    if (/[;\r\n"]/.test(scriptVersion)) {
        throw new Error('a script version may not hold ";", quotes or line breaks: ' + scriptVersion);
    }
    const locked = lock.packages && lock.packages['node_modules/@wppconnect/wa-js'];
    if (!locked || locked.version !== pkg.version) {
        throw new Error('node_modules does not match package-lock.json (run npm ci)');
    }
    let bundle = read(path.join(libDir, 'dist', 'wppconnect-wa.js'));
    if (/[\r\u2028\u2029]/.test(bundle)) {
        // The loader splits the script into lines and joins them again with CR LF.
        throw new Error('the bundle holds line separators the loader would change');
    }
    bundle = bundle.replace(/\n+$/, '');
    const adapter = read(path.join(here, 'src', 'adapter.js')).replace(/\r\n?/g, '\n').replace(/\n+$/, '');

    const lines = [
        '//Version_JS;Version_VIdeverMin;Version_CEF4Min',
        `//${scriptVersion};${COMPONENT_MIN};${RUNTIME_MIN}`,
        `// Dovrelay bridge script ${scriptVersion}: ${pkg.name} ${pkg.version} and the Dovrelay adapter.`,
        '// Built by bridge/build.js; do not edit. The licence texts follow.',
        '//',
        `// ${pkg.name} ${pkg.version} (${pkg.license}):`,
        ...commentBlock(read(path.join(libDir, 'LICENSE'))),
        '//',
        '// Components bundled in it:',
        ...commentBlock(read(path.join(libDir, 'dist', 'wppconnect-wa.js.LICENSE.txt'))),
        '',
        EARLY_BEGIN,
        // A document gets the library once: a second injection (or the early copy) finds it there.
        'if (typeof window.WPP === "undefined") {',
        ...preamble(),
        // No AMD or CommonJS hosts seen by the bundle: it then always sets window.WPP.
        '(function (define, module, exports) {',
        bundle,
        '}).call(window, undefined, undefined, undefined);',
        '}',
        EARLY_END,
        '',
        adapter,
        '',
    ];
    const text = lines.join('\n');
    const digest = crypto.createHash('sha256').update(text, 'utf8').digest('hex');

    const notices = [
        `Dovrelay's bridge script (js.abr) contains ${pkg.name} ${pkg.version}.`,
        '',
        `${pkg.name} is licensed under the ${pkg.license} licence:`,
        '',
        read(path.join(libDir, 'LICENSE')).trimEnd(),
        '',
        '------------------------------------------------------------------------',
        'Notices of the components bundled in it:',
        '',
        read(path.join(libDir, 'dist', 'wppconnect-wa.js.LICENSE.txt')).trimEnd(),
        '',
        '------------------------------------------------------------------------',
        `README of ${pkg.name} ${pkg.version}:`,
        '',
        read(path.join(libDir, 'README.md')).trimEnd(),
        '',
    ].join('\n');

    fs.mkdirSync(outDir, { recursive: true });
    writeIfChanged(path.join(outDir, 'js.abr'), text);
    writeIfChanged(path.join(outDir, 'js.abr.sha256'), `${digest}  js.abr\n`);
    writeIfChanged(path.join(outDir, 'THIRD-PARTY-NOTICES.txt'), notices);
    return { digest, lines: text.split('\n').length, version: pkg.version, scriptVersion };
}

// Unchanged outputs keep their time stamps, so the build does not redo what depends on them.
function writeIfChanged(file, text) {
    try {
        if (fs.readFileSync(file, 'utf8') === text) {
            return;
        }
    } catch (e) {
        // Not there yet.
    }
    const tmp = file + '.tmp';
    fs.writeFileSync(tmp, text);
    fs.renameSync(tmp, file);
}

module.exports = { build, EARLY_BEGIN, EARLY_END, SCRIPT_VERSION };

if (require.main === module) {
    const positional = [];
    const options = {};
    const args = process.argv.slice(2);
    for (let i = 0; i < args.length; ++i) {
        if (args[i] === '--lock' && i + 1 < args.length) {
            options.lockFile = path.resolve(args[++i]);
        } else if (args[i] === '--script-version' && i + 1 < args.length) {
            options.scriptVersion = args[++i];
        } else if (args[i].startsWith('--')) {
            process.stderr.write(`build.js: unknown option ${args[i]}\n`);
            process.exit(2);
        } else {
            positional.push(args[i]);
        }
    }
    const outDir = positional[0] || path.join(here, 'dist');
    const r = build(path.resolve(outDir), positional[1] ? path.resolve(positional[1]) : undefined, options);
    process.stdout.write(`js.abr: ${r.lines} lines, ${r.scriptVersion} on ${r.version}, sha256 ${r.digest}\n`);
}

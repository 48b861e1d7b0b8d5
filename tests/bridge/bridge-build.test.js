// scripts/bridge-build on package files of the library made from the pinned one, offline: as it is
// (fits: a script that differs from the normal build's only in its version), and with members renamed
// in its declarations (refused, naming them, nothing written). The normal build stays as it was.
// Environment: DOVRELAY_SOURCE_DIR, DOVRELAY_BUILD_DIR (set by CTest).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');

const source = process.env.DOVRELAY_SOURCE_DIR;
const build = process.env.DOVRELAY_BUILD_DIR;
const pinned = path.join(build, 'bridge', 'node_modules', '@wppconnect', 'wa-js');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'bridge-build-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// A package file of the pinned library, its declarations changed by `edit` (folder => void).
function packageFile(name, version, edit) {
    const dir = path.join(tmp, name, 'package');
    fs.cpSync(pinned, dir, { recursive: true });
    const pkg = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
    pkg.version = version;
    fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify(pkg, null, 2));
    if (edit) {
        edit(dir);
    }
    const file = path.join(tmp, `${name}.tgz`);
    const tar = spawnSync('tar', ['-czf', file, '-C', path.dirname(dir), 'package']);
    assert.equal(tar.status, 0, String(tar.stderr));
    return file;
}

function bridgeBuild(file, name) {
    const out = path.join(tmp, name, 'out');
    const r = spawnSync('bash', [path.join(source, 'scripts', 'bridge-build'), file, '--offline',
        '--out', out, '--work', path.join(tmp, name, 'work')], { encoding: 'utf8', env: process.env });
    return { status: r.status, output: r.stdout + r.stderr, out };
}

// What the normal build and the checked-in files are before any run.
const guarded = [
    path.join(source, 'bridge', 'package.json'),
    path.join(source, 'bridge', 'package-lock.json'),
    path.join(pinned, 'package.json'),
    path.join(pinned, 'dist', 'wppconnect-wa.js'),
    path.join(build, 'bridge', 'js.abr'),
];
const before = guarded.map((f) => [f, sha256(f), fs.statSync(f).mtimeMs]);

test('a version that fits is built with its digest and its library version in the header', () => {
    const r = bridgeBuild(packageFile('fits', '4.6.0-rebuilt'), 'fits');
    assert.equal(r.status, 0, r.output);
    const script = path.join(r.out, 'js.abr');
    const digest = fs.readFileSync(path.join(r.out, 'js.abr.sha256'), 'utf8');
    assert.equal(digest, `${sha256(script)}  js.abr\n`);
    assert.ok(r.output.includes(`BridgeScriptDigest=${sha256(script)}`), r.output);
    const lines = fs.readFileSync(script, 'utf8').split('\n');
    const normal = fs.readFileSync(path.join(build, 'bridge', 'js.abr'), 'utf8').split('\n');
    assert.match(lines[1], /^\/\/2\.0\.0\.0\+wa-js\.4\.6\.0-rebuilt;4\.0\.2\.0;78\.3\.0$/);
    assert.equal(lines.length, normal.length);
    // Only the lines naming the versions differ: the same library and adapter inside.
    const named = (l) => l.replace('2.0.0.0+wa-js.4.6.0-rebuilt', '2.0.0.0').replace('4.6.0-rebuilt', '4.6.0');
    const differing = lines.map((l, i) => (l === normal[i] ? -1 : i)).filter((i) => i >= 0);
    assert.ok(differing.length >= 1 && differing.every((i) => i < 10 && named(lines[i]) === normal[i]),
        differing.map((i) => lines[i]).join('\n'));
    const lock = JSON.parse(fs.readFileSync(path.join(r.out, 'package-lock.json'), 'utf8'));
    assert.equal(lock.packages['node_modules/@wppconnect/wa-js'].version, '4.6.0-rebuilt');
});

test('a version whose declarations no longer fit is refused with the names that broke', () => {
    const file = packageFile('renamed', '9.0.0-renamed', (dir) => {
        const rename = (rel, from, to) => {
            const f = path.join(dir, 'dist', rel);
            const text = fs.readFileSync(f, 'utf8');
            assert.ok(text.includes(from), `${rel} holds ${from}`);
            fs.writeFileSync(f, text.split(from).join(to));
        };
        rename('chat/functions/index.d.ts', 'export { sendTextMessage,', 'export { sendPlainTextMessage,');
        rename('conn/functions/index.d.ts', 'export { isAuthenticated }', 'export { isAuthenticated as isLoggedIn }');
    });
    const r = bridgeBuild(file, 'renamed');
    assert.equal(r.status, 1, r.output);
    const names = (r.output.match(/names that broke: (.*)/) || [])[1] || '';
    assert.deepEqual(names.split(', ').filter((n) => /sendTextMessage|isAuthenticated/.test(n)).sort(),
        ['WPP.chat.sendTextMessage', 'WPP.conn.isAuthenticated'], r.output);
    assert.match(r.output, /refused: @wppconnect\/wa-js 9\.0\.0-renamed no longer fits the adapter/);
    assert.equal(fs.existsSync(path.join(r.out, 'js.abr')), false);
});

test('the checked-in files and the normal build are left as they were', () => {
    for (const [f, digest, mtime] of before) {
        assert.equal(sha256(f), digest, f);
        assert.equal(fs.statSync(f).mtimeMs, mtime, f);
    }
});

#!/usr/bin/env node
// Type check of the adapter against one installed library's declarations that names what broke: the
// library member, type or call each error is at (WPP.conn.isMainReady, WPP.chat.SendMessageReturn,
// SendMessageReturn.to), beside TypeScript's message. Used by scripts/bridge-build before a script is
// built on another version.
// Usage: node check-types.js <tsconfig.json> <typescript package folder>
// Exit 0: fits; 1: does not fit (the names on stdout); 2: the check itself could not run.
'use strict';

const path = require('path');

// Receivers that stand for the library itself: their name is left out of a member's name.
const LIBRARY_ROOTS = new Set(['W', 'WPP', 'lib()', 'window.WPP']);

function innermost(ts, sourceFile, pos) {
    let found = sourceFile;
    (function visit(node) {
        // JSDoc type nodes are children only through getChildren().
        for (const child of node.getChildren(sourceFile)) {
            if (child.getStart(sourceFile, true) <= pos && pos < child.getEnd()) {
                found = child;
                visit(child);
                return;
            }
        }
    })(sourceFile);
    return found;
}

function memberName(ts, checker, sourceFile, node) {
    const text = (n) => n.getText(sourceFile).replace(/\s+/g, '');
    // A type named through the library's module: import('@wppconnect/wa-js').chat.SendMessageReturn
    for (let n = node; n; n = n.parent) {
        if (ts.isImportTypeNode(n)) {
            return n.qualifier ? 'WPP.' + text(n.qualifier) : text(n);
        }
        if (ts.isCallExpression(n) || ts.isExpressionStatement(n) || ts.isVariableDeclaration(n)) {
            break;
        }
    }
    let access = null;
    for (let n = node; n && !ts.isSourceFile(n); n = n.parent) {
        if (ts.isPropertyAccessExpression(n) && n.name === node) {
            access = n;
            break;
        }
        if (ts.isCallExpression(n) || ts.isNewExpression(n)) {
            // An argument or the arity of a call: named by what is called.
            access = n.expression;
            break;
        }
    }
    if (!access) {
        return null;
    }
    const parts = [];
    let n = access;
    while (ts.isPropertyAccessExpression(n)) {
        parts.unshift(n.name.getText(sourceFile));
        n = n.expression;
    }
    const root = text(n);
    if (LIBRARY_ROOTS.has(root)) {
        parts.unshift('WPP');
    } else {
        // A local holding a library value is named by its type (SendMessageReturn.to, not ret.to).
        const type = checker.getTypeAtLocation(n);
        const symbol = type && (type.aliasSymbol || type.getSymbol());
        const typeName = symbol && !(type.flags & ts.TypeFlags.Any) ? checker.typeToString(type) : '';
        parts.unshift(/^[A-Za-z_$][\w$]*(<.*>)?$/.test(typeName) ? typeName : root);
    }
    return parts.join('.');
}

function main() {
    const [configPath, tsDir] = process.argv.slice(2);
    if (!configPath || !tsDir) {
        process.stderr.write('usage: node check-types.js <tsconfig.json> <typescript package folder>\n');
        return 2;
    }
    const ts = require(path.resolve(tsDir));
    const host = {
        ...ts.sys,
        onUnRecoverableConfigFileDiagnostic: (d) => {
            throw new Error(ts.flattenDiagnosticMessageText(d.messageText, '\n'));
        }
    };
    const config = ts.getParsedCommandLineOfConfigFile(path.resolve(configPath), {}, host);
    if (!config || config.errors.length) {
        const why = config ? config.errors.map((d) => ts.flattenDiagnosticMessageText(d.messageText, ' ')) : [];
        process.stderr.write('the type check could not read its settings: ' + why.join('; ') + '\n');
        return 2;
    }
    const program = ts.createProgram({ rootNames: config.fileNames, options: config.options });
    const diagnostics = ts.getPreEmitDiagnostics(program);
    if (diagnostics.length === 0) {
        return 0;
    }
    const checker = program.getTypeChecker();
    const names = new Map();
    for (const d of diagnostics) {
        const message = ts.flattenDiagnosticMessageText(d.messageText, ' ');
        let name = null;
        let where = '';
        if (d.file && d.start !== undefined) {
            const { line, character } = d.file.getLineAndCharacterOfPosition(d.start);
            where = `${path.basename(d.file.fileName)}:${line + 1}:${character + 1}`;
            name = memberName(ts, checker, d.file, innermost(ts, d.file, d.start));
        }
        name = name || (message.match(/'([^']+)'/) || [])[1] || '(no name)';
        if (!names.has(name)) {
            names.set(name, []);
        }
        names.get(name).push(`${where ? where + ': ' : ''}TS${d.code} ${message}`);
    }
    for (const [name, errors] of names) {
        process.stdout.write(`  ${name}\n`);
        for (const e of errors) {
            process.stdout.write(`      ${e}\n`);
        }
    }
    process.stdout.write(`names that broke: ${[...names.keys()].join(', ')}\n`);
    return 1;
}

try {
    process.exitCode = main();
} catch (e) {
    process.stderr.write('the type check could not run: ' + (e && e.message ? e.message : e) + '\n');
    process.exitCode = 2;
}

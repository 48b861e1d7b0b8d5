// Unit tests of the adapter against the stand-in library, each in a fresh vm context that plays the
// page: window is the context's global, console lines are collected as the program would read them.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const ADAPTER = fs.readFileSync(path.join(__dirname, '..', 'src', 'adapter.js'), 'utf8');
const STAND_IN = fs.readFileSync(path.join(__dirname, 'stand-in-wpp.js'), 'utf8');

const pages = [];
test.after(() => pages.forEach((c) => c.WAPI && c.WAPI.__stopAll()));

function page(knobs, options = {}) {
    const lines = [];
    const context = {
        console: { log: (line) => lines.push(String(line)) },
        setTimeout, clearTimeout, setInterval, clearInterval, Promise, Date, JSON, Math,
        navigator: { language: 'pt-BR' },
        __standInKnobs: knobs || {}
    };
    context.window = context;
    vm.createContext(context);
    if (!options.noLibrary) {
        vm.runInContext(STAND_IN, context, { filename: 'stand-in-wpp.js' });
    }
    vm.runInContext(ADAPTER, context, { filename: 'adapter.js' });
    pages.push(context);
    const envelopes = () => lines.filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
    return {
        context,
        lines,
        envelopes,
        named: (name) => envelopes().filter((e) => e.name === name),
        // The inner payload of an answer {"name":..,"result":"{\"result\":..}"}.
        results: (name) => envelopes().filter((e) => e.name === name).map((e) => JSON.parse(e.result).result),
        run: (code) => vm.runInContext(code, context),
        standIn: context.__standIn
    };
}

function until(check, ms = 2000) {
    const end = Date.now() + ms;
    return new Promise((resolve, reject) => {
        (function poll() {
            const v = check();
            if (v) {
                resolve(v);
            } else if (Date.now() > end) {
                reject(new Error('condition not met in ' + ms + ' ms'));
            } else {
                setTimeout(poll, 5);
            }
        })();
    });
}

// Values from the page's realm, compared as plain data.
const plain = (x) => JSON.parse(JSON.stringify(x));

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The program's own script templates, filled as it fills them (every value a JSON literal).
const TEMPLATES = fs.readFileSync(path.join(__dirname, '..', '..', 'src', 'browser', 'scripts', 'BridgeScripts.js'), 'utf8');
function template(name, values) {
    const m = new RegExp('^//@ ' + name + '\\n([\\s\\S]*?)(?=^//@ |(?![\\s\\S]))', 'm').exec(TEMPLATES);
    assert.ok(m, 'no template ' + name);
    return m[1].replace(/<#(\w+)#>/g, (all, tag) => JSON.stringify(values[tag]));
}

// Every page function the program runs, defined synchronously at injection even before the library is.
const PAGE_FUNCTIONS = [
    'WAPI.isReady', 'WAPI.sendMessageToID', 'WAPI.sendImage', 'WAPI.sendButtons', 'WAPI.sendOptions',
    'WAPI.sendContact', 'WAPI.sendLinkWithAutoPreview', 'WAPI.sendLocation', 'WAPI.sendPool',
    'WAPI.createGroup', 'WAPI.getAllGroups', 'WAPI.addParticipant', 'WAPI.getGroupParticipantIDs',
    'WAPI.removeParticipant', 'WAPI.promoteParticipant', 'WAPI.getGroupAdmins', 'WAPI.demoteParticipant',
    'WAPI.deleteConversation', 'WAPI.joinGroupViaLink', 'WAPI.leaveGroup', 'WAPI.getGroupInviteLink',
    'WAPI.revokeGroupInviteLink', 'WAPI.setMyName', 'WAPI.setMyStatus', 'WAPI.getStatus', 'WAPI.clearChat',
    'WAPI.getMe', 'WAPI.getAllContacts', 'WAPI.getAllChats', 'WAPI.getBatteryLevel', 'WAPI.teste',
    'WAPI.getUnreadMessages', 'WAPI.sendSeen', 'WAPI.isValidNumber', 'WAPI.checkNumberStatus',
    'WAPI.getDelivered', 'WAPI.isConnected', 'WAPI.isLoggedIn', 'WAPI.cancelSend',
    'getMyNumber', 'startMonitor', 'stopMonitor', 'SetConsoleMessage'
];

test('every page function exists at injection, before the library is there', () => {
    const p = page({}, { noLibrary: true });
    const missing = PAGE_FUNCTIONS.filter((name) =>
        typeof name.split('.').reduce((at, part) => (at ? at[part] : undefined), p.context) !== 'function');
    assert.deepEqual(missing, []);
    assert.equal(p.run('WAPI.isReady()'), false);
    assert.deepEqual(p.results('Initializing'), ['2.0.0.0']);
    assert.deepEqual(p.named('Initialized'), []);
});

test('the program template list matches what the adapter defines', () => {
    const templates = fs.readFileSync(path.join(__dirname, '..', '..', 'src', 'browser', 'scripts', 'BridgeScripts.js'), 'utf8');
    const used = new Set([...templates.matchAll(/(?:window\.WAPI|api)\.(\w+)\(/g)].map((m) => 'WAPI.' + m[1]));
    for (const name of used) {
        assert.ok(PAGE_FUNCTIONS.includes(name), name + ' is run by the program but not tested here');
    }
});

test('ready only after the library is; then Initialized once and queued work runs', async () => {
    const p = page({ readyDelay: 60 });
    assert.equal(p.run('WAPI.isReady()'), false);
    p.run('getMyNumber()');
    assert.deepEqual(p.named('getMyNumber'), []);
    await until(() => p.run('WAPI.isReady()'));
    await until(() => p.named('getMyNumber').length === 1);
    assert.deepEqual(p.results('getMyNumber'), ['5511987654321@c.us']);
    assert.equal(p.named('Initialized').length, 1);
});

test('a send while the library is not ready is refused at once with not_ready, nothing sent', () => {
    const p = page({ never: true });
    assert.equal(p.run('WAPI.sendMessageToID("5511999999999@c.us", "hi", "dv-1-a")'), false);
    assert.deepEqual(p.named('sendMessageToID').map((e) => e.result), [{
        status: 'failed', to: '5511999999999@c.us', error: 'the page library is not ready', ticket: 'dv-1-a', code: 'not_ready'
    }]);
    assert.equal(p.standIn.sent.length, 0);
});

test('accepted send: one line with the ticket, WhatsApp id and length, sent to the id the query gave', async () => {
    const p = page({ ninthDigit: '5511999999999' });
    assert.equal(p.run('WAPI.sendMessageToID("5511999999999@c.us", "Olá mundo", "dv-17-3f9a")'), true);
    const [line] = await until(() => p.named('sendMessageToID').length && p.named('sendMessageToID'));
    const r = line.result;
    assert.equal(r.status, 'sent');
    assert.equal(r.ticket, 'dv-17-3f9a');
    assert.equal(r.to, '55119999999999@c.us');
    assert.match(r.id, /^true_55119999999999@c\.us_3EB0/);
    assert.equal(r.type, 'chat');
    assert.equal(r.length, 'Olá mundo'.length);
    assert.equal(typeof r.t, 'number');
    assert.deepEqual(Object.keys(r).sort(), ['id', 'length', 'serverT', 'status', 't', 'ticket', 'to', 'type']);
    assert.equal(p.standIn.sent[0].to, '55119999999999@c.us');
    assert.deepEqual(plain(p.standIn.sent[0].options), { waitForAck: true, markIsRead: false, detectMentioned: false, linkPreview: false });
    await pause(30);
    assert.equal(p.named('sendMessageToID').length, 1);
});

test('refusals: unknown number, WhatsApp refusing, a throwing send, bad arguments', async (t) => {
    const cases = [
        { name: 'unknown number', to: '5511900000001@c.us', knobs: { unknown: '5511900000001' }, code: 'invalid_number', error: /not on WhatsApp/, sent: 0 },
        { name: 'WhatsApp refuses', to: '5511900000002@c.us', knobs: { refuse: '5511900000002' }, code: 'send_failed', error: /ERROR_NETWORK/, sent: 1 },
        { name: 'send throws', to: '5511900000003@c.us', knobs: { throwFor: '5511900000003' }, code: 'send_failed', error: /Chat not found/, sent: 1 },
        { name: 'empty text', to: '5511900000004@c.us', text: '  ', code: 'bad_argument', error: /empty/, sent: 0, sync: false },
        { name: 'not an id', to: 'x@y', code: 'bad_argument', error: /invalid chat id/, sent: 0, sync: false }
    ];
    for (const c of cases) {
        await t.test(c.name, async () => {
            const p = page(c.knobs || {});
            const answered = p.run(`WAPI.sendMessageToID(${JSON.stringify(c.to)}, ${JSON.stringify(c.text || 'hi')}, "dv-2-b")`);
            assert.equal(answered, c.sync === false ? false : true);
            const [line] = await until(() => p.named('sendMessageToID').length && p.named('sendMessageToID'));
            assert.equal(line.result.status, 'failed');
            assert.equal(line.result.code, c.code);
            assert.equal(line.result.ticket, 'dv-2-b');
            assert.match(line.result.error, c.error);
            assert.equal(p.standIn.sent.length, c.sent);
            await pause(20);
            assert.equal(p.named('sendMessageToID').length, 1);
        });
    }
});

test('a send WhatsApp never answers gives no result line: the outcome stays unknown', async () => {
    const p = page({ silent: '5511900000005' });
    assert.equal(p.run('WAPI.sendMessageToID("5511900000005@c.us", "hi", "dv-3-c")'), true);
    await pause(50);
    assert.equal(p.standIn.sent.length, 1);
    assert.deepEqual(p.named('sendMessageToID'), []);
});

test('a call without a ticket answers as before, with no ticket or code', async () => {
    const p = page({ unknown: '5511900000006' });
    p.run('WAPI.sendMessageToID("5511900000007@c.us", "hi")');
    p.run('WAPI.sendMessageToID("5511900000006@c.us", "hi")');
    await until(() => p.named('sendMessageToID').length === 2);
    const [ok, bad] = p.named('sendMessageToID').map((e) => e.result).sort((a) => (a.status === 'sent' ? -1 : 1));
    assert.equal(ok.status, 'sent');
    assert.equal('ticket' in ok, false);
    assert.deepEqual(bad, { status: 'failed', to: '5511900000006@c.us', error: 'the number is not on WhatsApp' });
});

test('acknowledgements of sent messages are reported by WhatsApp id and the message id proper', async () => {
    const p = page({ ackDelay: 10, readDelay: 20 });
    p.run('WAPI.sendMessageToID("5511900000008@c.us", "hi", "dv-4-d")');
    const [sent] = await until(() => p.named('sendMessageToID').length && p.named('sendMessageToID'));
    await until(() => p.named('onAck').length === 3);
    const key = sent.result.id.split('_')[2];
    assert.deepEqual(p.named('onAck').map((e) => e.result), [1, 2, 3].map((ack) =>
        ({ id: sent.result.id, key, fromMe: true, to: '5511900000008@c.us', ack })));
    p.run('WAPI.getDelivered()');
    assert.deepEqual(p.results('getIsDelivered'), ['5511900000008@c.us']);
});

// The texts of the program's own hostile-text tables: each reaches the library exactly as given.
const HOSTILE = [
    'say "hi"', "'); window.__pwned = true; ('", '"); window.__pwned = true; ("', 'C:\\path\\to\\"file"\\ \\\\',
    'ends with \\', 'one\r\ntwo\nthree\rfour', 'a\u2028b\u2029c', '</script><script>window.__pwned = true</script>',
    '${window.__pwned = true} `x` /* */ // end', 'tab\tnul\u0000bell\u0007', 'olá \u{1F600} 你好',
    '");x();//', '<#MSG_BASE64#> <#MSG_PHONE#>', 'x'.repeat(64 * 1024) + '"end', '@5511999999999 hi https://example.com'
];

test('hostile texts reach the library unchanged', async () => {
    const p = page({});
    p.context.__texts = HOSTILE;
    p.run('__texts.forEach(function (t, i) { WAPI.sendMessageToID("5511900000009@c.us", t, "dv-h-" + i); })');
    await until(() => p.named('sendMessageToID').length === HOSTILE.length);
    const got = plain(p.standIn.sent.map((s) => s.content));
    HOSTILE.forEach((text, i) => assert.ok(got[i] === text, 'row ' + i + ' changed'));
    assert.equal(got.length, HOSTILE.length);
    assert.ok(p.named('sendMessageToID').every((e) => e.result.status === 'sent'));
    assert.equal(p.context.__pwned, undefined);
});

test('monitor: new messages through the library event, logout only on the logout event', async () => {
    const p = page({});
    p.run('startMonitor(intervalSeconds=3)');
    assert.deepEqual(p.results('Connected'), [true]);
    p.standIn.receive('5511991000000', 'Olá, meu pedido?');
    const [chats] = p.results('getUnreadMessages');
    assert.equal(chats.length, 1);
    assert.equal(chats[0].id, '5511991000000@c.us');
    assert.equal(chats[0].messages[0].body, 'Olá, meu pedido?');
    assert.equal(chats[0].messages[0].fromMe, false);
    assert.equal(chats[0].contact.name, 'Ana Souza');
    p.standIn.blip(5);
    await pause(20);
    assert.equal(p.run('WAPI.isLoggedIn()'), true);
    assert.deepEqual(p.named('OnChangeConnect'), []);
    p.standIn.logout();
    p.run('WAPI.isLoggedIn()');
    assert.deepEqual(p.results('OnChangeConnect'), [false]);
    p.run('stopMonitor()');
    p.standIn.receive('5511991000000', 'after stop');
    assert.equal(p.named('getUnreadMessages').length, 1);
});

test('a second injection replaces its listeners instead of doubling them', () => {
    const p = page({});
    p.run(ADAPTER);
    p.run('startMonitor(1)');
    p.standIn.receive('5511991000000', 'once');
    assert.equal(p.named('getUnreadMessages').length, 1);
    assert.equal(p.standIn.handlers['chat.new_message'].length, 1);
});

test('answers in the shapes the program reads', async () => {
    const p = page({});
    p.run('getMyNumber(); WAPI.getAllContacts(); WAPI.isConnected(); WAPI.getStatus("5511991000000@c.us"); WAPI.getGroupInviteLink("5511987654321-1600000000@g.us"); WAPI.getGroupAdmins("5511987654321-1600000000@g.us"); WAPI.getGroupParticipantIDs("5511987654321-1600000000@g.us"); WAPI.checkNumberStatus("5511991000000@c.us"); WAPI.getMe();');
    p.run('WAPI.isValidNumber("5511991000000@c.us").then(function (r) { SetConsoleMessage("GetCheckIsValidNumber", JSON.stringify(r)); })');
    await until(() => p.named('getMe').length && p.named('GetCheckIsValidNumber').length && p.named('NewCheckIsValidNumber').length);
    assert.deepEqual(p.results('getMyNumber'), ['5511987654321@c.us']);
    const [contacts] = p.results('getAllContacts');
    assert.equal(contacts.length, 3);
    assert.deepEqual(Object.keys(contacts[1]).sort(), ['formattedName', 'id', 'isBusiness', 'isEnterprise', 'isMe', 'isMyContact',
        'isPSA', 'isUser', 'isWAContact', 'labels', 'name', 'pushname', 'statusMute', 'type', 'verifiedName']);
    assert.deepEqual(p.results('getCheckIsConnected'), [true]);
    assert.deepEqual(p.results('getStatusMessage'), [{ id: '5511991000000@c.us', status: 'Hey there!' }]);
    assert.deepEqual(p.named('getGroupInviteLink').map((e) => e.result), ['https://chat.whatsapp.com/StandInInviteCode01']);
    assert.deepEqual(p.results('getAllGroupAdmins'), [['5511987654321@c.us']]);
    assert.deepEqual(p.results('getAllGroupContacts'), ['5511987654321@c.us,5511991000000@c.us']);
    assert.deepEqual(p.results('NewCheckIsValidNumber'), [{ id: '5511991000000@c.us', status: 200, isBusiness: false, canReceiveMessage: true, valid: true }]);
    assert.deepEqual(JSON.parse(p.named('GetCheckIsValidNumber')[0].result), { result: true, number: '5511991000000@c.us' });
    assert.equal(p.results('getMe')[0].me, '5511987654321@c.us');
    p.run('WAPI.getBatteryLevel()');
    assert.deepEqual(p.named('getBatteryLevel'), []);
    assert.ok(p.lines.some((l) => /^js\.abr: getBatteryLevel: /.test(l)));
});

test('the other sends go through the same checks and answer under their own name', async () => {
    const p = page({ unknown: '5511900000010' });
    p.run('WAPI.sendLocation("5511900000011@c.us", {lat: -23.5, lng: -46.6, name: "Loja", address: "Rua 1"}, "dv-5-e")');
    p.run('WAPI.sendContact("5511900000010@c.us", "5511991000000@c.us", "dv-6-f")');
    await until(() => p.named('sendLocation').length && p.named('sendContact').length);
    assert.equal(p.named('sendLocation')[0].result.status, 'sent');
    assert.equal(p.named('sendContact')[0].result.code, 'invalid_number');
    assert.deepEqual(plain(p.standIn.sent.map((s) => s.kind)), ['location']);
});

// ---------------------------------------------------------------------------------------------------
// The library's real behaviour (the stand-in plays it): each case here once passed only because the
// stand-in was kinder than the library.
// ---------------------------------------------------------------------------------------------------

// The result lines of ticketed sends (not the hand-over lines).
const outcomes = (p, name = 'sendMessageToID') => p.named(name).map((e) => e.result);
const handedOver = (p) => p.named('handedOver').map((e) => e.result);
const sendCall = (to, text, ticket) => template('Send', { MSG_PHONE: to, MSG_CORPO: text, MSG_TICKET: ticket });

test('a lookup that could not be made is not sent (lookup_failed), never an invalid number; the next try asks again', async (t) => {
    const cases = [
        { name: 'the server lookup fails once', knobs: { lookupFail: { '5511900000020': 1 } }, retry: 'sent' },
        { name: 'offline at the moment', knobs: {}, offline: true, retry: 'sent' },
        { name: 'WhatsApp\'s lookup missing in this version', knobs: { missing: 'whatsapp.functions.queryWidExists' }, retry: 'lookup_failed' }
    ];
    for (const c of cases) {
        await t.test(c.name, async () => {
            const p = page(c.knobs);
            if (c.offline) {
                p.standIn.state.online = false;
            }
            assert.equal(p.run(sendCall('5511900000020@c.us', 'hi', 'dv-20-a')), true);
            const [first] = await until(() => outcomes(p).length && outcomes(p));
            assert.equal(first.status, 'failed');
            assert.equal(first.code, 'lookup_failed');
            assert.equal(p.standIn.sent.length, 0);
            assert.deepEqual(handedOver(p), []);
            p.standIn.state.online = true;
            p.run(sendCall('5511900000020@c.us', 'hi', 'dv-20-b'));
            const [, second] = await until(() => outcomes(p).length === 2 && outcomes(p));
            assert.equal(second.ticket, 'dv-20-b');
            assert.equal(second.status === 'sent' ? 'sent' : second.code, c.retry);
        });
    }
});

test('the send check asks the server: a chat in the local store does not make a number valid, and no chat is made for a delete', async () => {
    const p = page({ unknown: '5511900000021' });
    assert.equal(p.run('WAPI.deleteConversation("5511900000021@c.us")'), true);
    await pause(20);
    assert.deepEqual(plain(p.standIn.chats()), []);
    p.run(sendCall('5511900000021@c.us', 'hi', 'dv-21-a'));
    const [r] = await until(() => outcomes(p).length && outcomes(p));
    assert.equal(r.code, 'invalid_number');
    assert.equal(p.standIn.sent.length, 0);
    // A chat that exists is deleted.
    p.standIn.receive('5511991000000', 'oi');
    p.run('WAPI.deleteConversation("5511991000000@c.us")');
    await until(() => !p.standIn.chats().includes('5511991000000@c.us'));
});

test('ready only when logged in with the stream in MAIN: not on the login code, not while syncing, not after a logout', async () => {
    const p = page({ qr: true, syncMs: 80 });
    await pause(30);
    assert.equal(p.standIn.state.mode, 'QR');
    assert.equal(p.run('WAPI.isReady()'), false);
    assert.equal(p.run(sendCall('5511900000022@c.us', 'hi', 'dv-22-a')), false);
    p.standIn.scan();
    await pause(30);
    assert.equal(p.standIn.state.mode, 'SYNCING');
    assert.equal(p.run('WAPI.isReady()'), false);
    assert.equal(p.run(sendCall('5511900000022@c.us', 'hi', 'dv-22-b')), false);
    assert.deepEqual(p.named('Initialized'), []);
    await until(() => p.named('Initialized').length === 1);
    assert.equal(p.run('WAPI.isReady()'), true);
    assert.equal(p.run(sendCall('5511900000022@c.us', 'hi', 'dv-22-c')), true);
    await until(() => outcomes(p).some((r) => r.status === 'sent'));
    assert.deepEqual(outcomes(p).map((r) => r.code || r.status), ['not_ready', 'not_ready', 'sent']);
    p.standIn.logout();
    assert.equal(p.run('WAPI.isReady()'), false);
    assert.equal(p.run(sendCall('5511900000022@c.us', 'hi', 'dv-22-d')), false);
    assert.equal(p.standIn.sent.length, 1);
    assert.equal(p.named('Initialized').length, 1);
});

test('acks of a group message from every reader, and of a contact WhatsApp knows by its LID, name the sent message', async () => {
    const group = '5511987654321-1600000000@g.us';
    const p = page({ ackDelay: 10, readDelay: 20, lidFor: '5511900000023' });
    p.run(sendCall(group, 'hi group', 'dv-23-a'));
    p.run(sendCall('5511900000023@c.us', 'hi lid', 'dv-23-b'));
    await until(() => outcomes(p).length === 2);
    const byTicket = Object.fromEntries(outcomes(p).map((r) => [r.ticket, r]));
    assert.equal(byTicket['dv-23-a'].status, 'sent');
    const keyOf = (id) => id.split('_')[2];
    // The group: ack 1, then received and read from each of its two readers; the contact: 1, 2, 3.
    await until(() => p.named('onAck').length === 8);
    const acks = p.named('onAck').map((e) => e.result);
    const groupAcks = acks.filter((a) => a.key === keyOf(byTicket['dv-23-a'].id));
    const lidAcks = acks.filter((a) => a.key === keyOf(byTicket['dv-23-b'].id));
    assert.deepEqual(groupAcks.map((a) => [a.ack, a.reader || '']).sort(), [
        [1, ''], [2, '5511991000000@c.us'], [2, '5511991000137@c.us'], [3, '5511991000000@c.us'], [3, '5511991000137@c.us']
    ]);
    assert.deepEqual(lidAcks.map((a) => a.ack), [1, 2, 3]);
    assert.ok(acks.every((a) => a.fromMe === true && typeof a.id === 'string'));
    p.run('WAPI.getDelivered()');
    assert.ok(['5511900000023@c.us', p.standIn.lidOf('5511900000023'), group].includes(p.results('getIsDelivered')[0]));
});

test('a sender known by its LID can be read, cleared and answered', async () => {
    const p = page({});
    const lid = '123456789012345@lid';
    p.run('startMonitor(1)');
    p.standIn.receive(lid, 'oi');
    const [chats] = p.results('getUnreadMessages');
    assert.equal(chats[0].id, lid);
    assert.equal(p.run(`WAPI.sendSeen(${JSON.stringify(lid)})`), true);
    assert.equal(p.run(`WAPI.clearChat(${JSON.stringify(lid)})`), true);
    assert.equal(p.run(sendCall(lid, 'resposta', 'dv-24-a')), true);
    const [r] = await until(() => outcomes(p).length && outcomes(p));
    assert.equal(r.status, 'sent');
    assert.equal(r.to, lid);
    await pause(10);
    assert.deepEqual(plain(p.standIn.calls.filter((c) => /markIsRead|clear$/.test(c.fn)).map((c) => [c.fn, String(c.args[0])])),
        [['chat.markIsRead', lid], ['chat.clear', lid]]);
    assert.ok(!p.lines.some((l) => /invalid chat id/.test(l)));
});

test('the page says when a message is handed to the library; one not yet handed over can be called off', async (t) => {
    await t.test('a lookup that never ends: not handed over, called off, never sent', async () => {
        const p = page({ lookupHang: '5511900000025' });
        assert.equal(p.run(sendCall('5511900000025@c.us', 'hi', 'dv-25-a')), true);
        await pause(20);
        assert.deepEqual(handedOver(p), []);
        assert.equal(p.run('WAPI.cancelSend("dv-25-a")'), true);
        assert.equal(p.standIn.sent.length, 0);
    });
    await t.test('called off during a slow lookup: the lookup\'s answer sends nothing', async () => {
        const p = page({ existsDelay: 40 });
        p.run(sendCall('5511900000026@c.us', 'hi', 'dv-25-b'));
        assert.equal(p.run('WAPI.cancelSend("dv-25-b")'), true);
        await pause(80);
        assert.equal(p.standIn.sent.length, 0);
        assert.deepEqual(outcomes(p), []);
    });
    await t.test('handed over and never answered: the line names the ticket, no calling off', async () => {
        const p = page({ silent: '5511900000027' });
        p.run(sendCall('5511900000027@c.us', 'hi', 'dv-25-c'));
        await until(() => handedOver(p).length);
        assert.deepEqual(handedOver(p), [{ ticket: 'dv-25-c', fn: 'sendMessageToID', to: '5511900000027@c.us' }]);
        assert.equal(p.run('WAPI.cancelSend("dv-25-c")'), false);
        assert.equal(p.standIn.sent.length, 1);
    });
    await t.test('a throw at once inside the send: not handed over, answered as not sent', async () => {
        const p = page({ throwSync: 'contact.queryWidExists,whatsapp.functions.queryWidExists,chat.sendTextMessage' });
        const taken = p.run(sendCall('5511900000028@c.us', 'hi', 'dv-25-d'));
        await pause(20);
        assert.deepEqual(handedOver(p), []);
        const answered = outcomes(p);
        assert.ok(taken === false || (answered.length === 1 && ['lookup_failed', 'not_sent'].includes(answered[0].code)),
            'taken ' + taken + ', answered ' + JSON.stringify(answered));
    });
    await t.test('a sent message was handed over first', async () => {
        const p = page({});
        p.run(sendCall('5511900000029@c.us', 'hi', 'dv-25-e'));
        await until(() => outcomes(p).length);
        assert.equal(handedOver(p).length, 1);
        assert.equal(outcomes(p)[0].status, 'sent');
        const lines = p.envelopes().filter((e) => e.name === 'handedOver' || e.name === 'sendMessageToID').map((e) => e.name);
        assert.deepEqual(lines, ['handedOver', 'sendMessageToID']);
    });
});

test('a second injection before readiness: one set of listeners, one Initialized, one line per ack', async () => {
    const p = page({ readyDelay: 40, ackDelay: 5 });
    p.run(ADAPTER);
    await until(() => p.run('WAPI.isReady()'));
    await pause(30);
    assert.equal(p.named('Initialized').length, 1);
    p.run(sendCall('5511900000030@c.us', 'hi', 'dv-26-a'));
    await until(() => p.named('onAck').some((e) => e.result.ack === 2));
    await pause(20);
    assert.deepEqual(p.named('onAck').map((e) => e.result.ack), [1, 2]);
    assert.equal(outcomes(p).length, 1);
});

test('a library that can no longer tell the stream or the network still sends (its own flags, the lookup decides)', async () => {
    const p = page({ missing: 'conn.getStreamData,conn.isOnline' });
    assert.equal(p.run('WAPI.isReady()'), true);
    p.run(sendCall('5511900000031@c.us', 'hi', 'dv-27-a'));
    const [r] = await until(() => outcomes(p).length && outcomes(p));
    assert.equal(r.status, 'sent');
});

test('a customer\'s message is one onIncoming line, monitored or not, naming the own message it quotes', async () => {
    const p = page({});
    p.run(sendCall('5511991000000@c.us', 'Seu pedido saiu', 'dv-30-a'));
    const [sent] = await until(() => outcomes(p).length && outcomes(p));
    assert.ok(sent.serverT > 1e9, 'WhatsApp\'s time of the send');
    const hostile = '"); window.__pwned = 1; ("';
    p.standIn.receive('5511991000000', hostile, { quote: sent.id });
    p.standIn.receive('5511991000000', 'answers an unknown one', { quote: '3EB0NOTINSTORE' });
    p.standIn.receive('123456789012345@lid', '', { type: 'image', caption: 'foto do recibo' });
    p.standIn.receive('5511991000137', 'late readable', { ciphertext: true });
    p.standIn.receive('5511987654321-1600000000@g.us', 'in a group');
    await until(() => p.named('onIncoming').length === 4);
    await pause(20);
    const lines = p.named('onIncoming').map((e) => e.result);
    const key = sent.id.split('_')[2];
    assert.deepEqual(lines.map((l) => [l.from, l.type, l.text, l.quotedKey, l.quotedId, l.quotedFromMe]), [
        ['5511991000000@c.us', 'chat', hostile, key, sent.id, true],
        ['5511991000000@c.us', 'chat', 'answers an unknown one', '3EB0NOTINSTORE', undefined, undefined],
        ['123456789012345@lid', 'image', 'foto do recibo', undefined, undefined, undefined],
        ['5511991000137@c.us', 'chat', 'late readable', undefined, undefined, undefined]
    ]);
    assert.ok(lines.every((l) => l.id.startsWith('false_') && l.id.split('_')[2] === l.key && l.t > 1e9));
    assert.equal(p.context.__pwned, undefined);
    // Not monitoring: the program's unread-messages answer stays silent.
    assert.deepEqual(p.named('getUnreadMessages'), []);
});

test('a message first reported still encrypted reaches the monitor once, readable', async () => {
    const p = page({});
    p.run('startMonitor(1)');
    p.standIn.receive('5511991000000', 'lido depois', { ciphertext: true });
    await until(() => p.named('getUnreadMessages').length);
    await pause(20);
    const all = p.results('getUnreadMessages');
    assert.equal(all.length, 1);
    assert.equal(all[0][0].messages[0].body, 'lido depois');
    assert.equal(all[0][0].messages[0].type, 'chat');
});

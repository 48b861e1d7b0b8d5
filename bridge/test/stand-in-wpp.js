// Stand-in for the page library (window.WPP): the functions our adapter calls, with the shapes the
// library declares and the behaviour the pinned library really has (not the kinder one its names
// suggest), backed by a small store. Used by the adapter's unit tests (in a Node vm context), by the
// web client simulator's stand-in page and by the benchmark. Nothing here reaches a network.
//
// What the library does and this stand-in does too:
// - contact.queryWidExists answers null for a number not on WhatsApp and also when the server lookup
//   failed (it catches every error), caches a null for 15 s, and answers from the local contact store
//   (a contact with a name, or any contact with a chat) without asking the server at all.
//   whatsapp.functions.queryWidExists is WhatsApp's own lookup: null when unknown, throws on failure.
// - chat.delete finds or creates the chat first; the server refuses to delete the chat of a number
//   not on WhatsApp, so the created chat stays.
// - Readiness: isReady once the modules are found; conn.main_ready fires once, on the stream mode MAIN
//   or QR, and isFullReady / conn.isMainReady() follow it and are never reset. loader.onReady and
//   onFullReady only hear the event itself: a listener added later is never called.
// - chat.msg_ack_change: ack 1 carries the sent message's key; acks 2 and 3 are rebuilt from the
//   receipt: remote = the receipt's sender (a group's id, or the contact's @lid id where WhatsApp
//   knows it so), participant = the reader in groups. An ack of -1 is not reported at all.
// - While the stream is not in MAIN (QR, syncing after a scan) a send never settles.
//
// Knobs (window.__standInKnobs before this script runs; later changes through __standIn.setKnob):
//   readyDelay  ms until the library has found WhatsApp's modules                           default 0
//   never       true: never becomes ready
//   qr          true: starts at the login code (stream QR, not authenticated) until __standIn.scan()
//   syncMs      ms the stream stays SYNCING after a scan before MAIN                         default 0
//   myNumber    own number (digits)                                                      5511987654321
//   unknown     numbers (digits, comma list or array) that are not on WhatsApp
//   ninthDigit  numbers whose lookup answers another id to send to (digits -> "<digits>9")
//   lookupFail  numbers whose server lookup fails: a list (always) or {digits: times} (the first n)
//   lookupHang  numbers whose server lookup never settles: a list (always) or {digits: times}
//   lidFor      numbers WhatsApp knows by a LID: their receipts come from "<lid>@lid"
//   refuse      numbers to which WhatsApp refuses the send (send result ERROR_NETWORK)
//   throwFor    numbers whose send rejects
//   silent      numbers whose send never settles
//   throwSync   library members ("contact.queryWidExists", ...) that throw at once when called
//   missing     library members that are absent (as when the library cannot find WhatsApp's module)
//   readers     digits of the other members of every group                  5511991000000,5511991000137
//   sendDelay   ms until a send settles                                                         default 0
//   ackDelay    ms after a sent message until its delivery ack (2); 0 = none                    default 0
//   readDelay   ms after a sent message until its read ack (3); 0 = none                        default 0
//   existsDelay ms the server lookup takes                                                      default 0
//   reply       ms after a sent message until its contact answers it (a new message); 0 = none  default 0
//   replyText   the text of that answer                                                 Thanks, got it.
//   replyQuotes true: the answer quotes the sent message
(function (window) {
    'use strict';

    var knobs = Object.assign({
        readyDelay: 0,
        never: false,
        qr: false,
        syncMs: 0,
        myNumber: '5511987654321',
        unknown: '',
        ninthDigit: '',
        lookupFail: '',
        lookupHang: '',
        lidFor: '',
        refuse: '',
        throwFor: '',
        silent: '',
        throwSync: '',
        missing: '',
        readers: '5511991000000,5511991000137',
        sendDelay: 0,
        ackDelay: 0,
        readDelay: 0,
        existsDelay: 0,
        reply: 0,
        replyText: 'Thanks, got it.',
        replyQuotes: false
    }, window.__standInKnobs || {});

    function list(name) {
        var v = knobs[name];
        if (Array.isArray(v)) {
            return v.map(String);
        }
        if (v && typeof v === 'object') {
            return Object.keys(v);
        }
        return String(v === undefined || v === null || v === false ? '' : v).split(',')
            .map(function (x) { return x.trim(); }).filter(Boolean);
    }

    function digits(id) {
        return String(id).replace(/@.*$/, '').replace(/\D+/g, '');
    }

    function lidOf(d) {
        return d.split('').reverse().join('') + '0@lid';
    }

    function Wid(serialized) {
        var at = serialized.indexOf('@');
        this._serialized = serialized;
        this.user = at < 0 ? serialized : serialized.slice(0, at);
        this.server = at < 0 ? 'c.us' : serialized.slice(at + 1);
    }
    Wid.prototype.toString = function () { return this._serialized; };
    Wid.prototype.isGroup = function () { return this.server === 'g.us'; };
    Wid.prototype.isLid = function () { return this.server === 'lid'; };

    // The library's message key: "<fromMe>_<remote>_<id>", and "_<participant>" where there is one.
    function MsgKey(fromMe, remote, id, participant) {
        this.fromMe = fromMe;
        this.remote = new Wid(String(remote));
        this.id = id;
        if (participant) {
            this.participant = new Wid(String(participant));
        }
        this._serialized = (fromMe ? 'true_' : 'false_') + remote + '_' + id + (participant ? '_' + participant : '');
    }
    MsgKey.prototype.toString = function () { return this._serialized; };

    function idOf(x) {
        return String(x && x._serialized || x);
    }

    // ---------------------------------------------------------------------------------------------
    // Events
    // ---------------------------------------------------------------------------------------------

    var handlers = {};

    function on(name, fn) {
        (handlers[name] = handlers[name] || []).push(fn);
    }

    function off(name, fn) {
        handlers[name] = (handlers[name] || []).filter(function (h) { return h !== fn; });
    }

    function emit(name) {
        var args = Array.prototype.slice.call(arguments, 1);
        (handlers[name] || []).slice().forEach(function (fn) { fn.apply(null, args); });
    }

    // ---------------------------------------------------------------------------------------------
    // Store
    // ---------------------------------------------------------------------------------------------

    var me = knobs.myNumber + '@c.us';
    var counter = 0;
    var state = { ready: false, authenticated: !knobs.qr, online: true, mode: 'OFFLINE', mainReady: false };
    var contacts = [
        { id: new Wid(me), name: 'Me', pushname: 'Stand-in phone', isMe: true, isMyContact: true, isUser: true, isWAContact: true },
        { id: new Wid('5511991000000@c.us'), name: 'Ana Souza', pushname: 'Ana', isMyContact: true, isUser: true, isWAContact: true },
        { id: new Wid('5511991000137@c.us'), name: 'Bruno Lima', pushname: 'Bruno', isMyContact: true, isUser: true, isWAContact: true, isBusiness: true }
    ];
    var chats = [];
    var messages = [];
    var sent = [];
    var calls = [];
    var lookups = [];
    var turnsLeft = {};

    function findContact(id) {
        return contacts.filter(function (c) { return c.id._serialized === id; })[0] || null;
    }

    function findChat(id) {
        return chats.filter(function (c) { return c.id._serialized === id; })[0] || null;
    }

    // Find or create, as the library's own lookup for a send or a delete: a new chat brings a contact
    // model without a name.
    function ensureChat(id) {
        var chat = findChat(id);
        if (!chat) {
            if (!findContact(id) && !/@g\.us$/.test(id)) {
                contacts.push({ id: new Wid(id), name: undefined, pushname: '', isUser: true, isWAContact: false });
            }
            chat = { id: new Wid(id), name: (findContact(id) || {}).name || '', t: Math.floor(Date.now() / 1000), unreadCount: 0, contact: findContact(id) };
            chats.push(chat);
        }
        return chat;
    }

    function record(fn, args) {
        calls.push({ fn: fn, args: Array.prototype.slice.call(args) });
        if (list('throwSync').indexOf(fn) >= 0) {
            throw new Error('stand-in: ' + fn + ' failed at once');
        }
    }

    function later(ms, fn) {
        return ms > 0 ? setTimeout(fn, ms) : Promise.resolve().then(fn);
    }

    function settle(ms, value) {
        return new Promise(function (resolve) { later(ms, function () { resolve(value); }); });
    }

    function onWhatsApp(d) {
        return list('unknown').indexOf(d) < 0;
    }

    // WhatsApp's own lookup, as the server answers it: throws when the lookup cannot be made.
    function serverLookup(id) {
        var s = idOf(id);
        var d = digits(s);
        lookups.push(s);
        if (takesTurn('lookupHang', d)) {
            return new Promise(function () { });
        }
        var failing = takesTurn('lookupFail', d);
        return settle(knobs.existsDelay, null).then(function () {
            if (failing || !state.online) {
                var e = new Error('usync query failed');
                e.code = 'usync_error';
                throw e;
            }
            if (/@lid$/.test(s)) {
                return { wid: new Wid(s), biz: false };
            }
            if (!onWhatsApp(d)) {
                return null;
            }
            return { wid: new Wid((list('ninthDigit').indexOf(d) >= 0 ? d + '9' : d) + '@c.us'), biz: !!(findContact(s) || {}).isBusiness };
        });
    }

    // A knob of numbers: a list (every time) or {digits: n} (the first n times).
    function takesTurn(name, d) {
        var v = knobs[name];
        if (v && typeof v === 'object' && !Array.isArray(v)) {
            var left = turnsLeft[name] = turnsLeft[name] || {};
            if (!(d in left)) {
                left[d] = Number(v[d]) || 0;
            }
            if (left[d] > 0) {
                left[d]--;
                return true;
            }
            return false;
        }
        return list(name).indexOf(d) >= 0;
    }

    var existsCache = {};

    // The library's lookup: the local store first, then a cached server answer; every failure is null.
    function libraryLookup(id) {
        var s = idOf(id);
        if (!/@lid$/.test(s)) {
            var contact = findContact(s);
            if (contact && (contact.name != null || findChat(s))) {
                return Promise.resolve({ wid: new Wid(s), biz: !!contact.isBusiness });
            }
        }
        if (existsCache[s]) {
            return existsCache[s];
        }
        // Through WhatsApp's own lookup as the library does: where that is missing, every answer is null.
        var native = WPP.whatsapp.functions.queryWidExists;
        var p = Promise.resolve().then(function () {
            if (typeof native !== 'function') {
                throw new Error('Module queryWidExists was not found');
            }
            return serverLookup(s);
        }).catch(function () { return null; }).then(function (found) {
            setTimeout(function () { delete existsCache[s]; }, found ? 300000 : 15000);
            return found;
        });
        existsCache[s] = p;
        return p;
    }

    function streamMain() {
        return state.ready && state.authenticated && state.mode === 'MAIN';
    }

    // A send as the library does it: finds or creates the chat, adds the message, waits for the
    // server's result (waitForAck), answers {id, ack, to, sendMsgResult}. Ack 1 is reported just before.
    function send(kind, chatId, content, options) {
        var to = idOf(chatId);
        var entry = { kind: kind, to: to, content: content, options: options || {} };
        sent.push(entry);
        if (typeof window.__standInRecord === 'function') {
            window.__standInRecord(entry);
        }
        var d = digits(to);
        if (!streamMain()) {
            entry.outcome = 'stuck: stream ' + state.mode;
            return new Promise(function () { });
        }
        if (list('silent').indexOf(d) >= 0) {
            entry.outcome = 'silent';
            return new Promise(function () { });
        }
        if (list('throwFor').indexOf(d) >= 0) {
            entry.outcome = 'threw';
            return settle(knobs.sendDelay, null).then(function () {
                var e = new Error('Chat not found');
                e.code = 'chat_not_found';
                throw e;
            });
        }
        var key = new MsgKey(true, to, '3EB0' + ('0000000000' + (++counter)).slice(-10) + 'STANDIN');
        var refused = list('refuse').indexOf(d) >= 0 || (!/@(g\.us|lid)$/.test(to) && !onWhatsApp(d));
        var t = Math.floor(Date.now() / 1000);
        var msg = { id: key, from: new Wid(me), to: new Wid(to), type: kind === 'text' ? 'chat' : kind, body: typeof content === 'string' ? content : '', t: t, ack: 0 };
        messages.push(msg);
        ensureChat(to).t = t;
        entry.id = key._serialized;
        return settle(knobs.sendDelay, null).then(function () {
            msg.ack = refused ? -1 : 1;
            entry.outcome = refused ? 'refused' : 'sent';
            if (!refused) {
                emit('chat.msg_ack_change', { ack: 1, chat: msg.to, ids: [msg.id] });
                scheduleReceipts(msg);
                if (Number(knobs.reply) > 0 && !/@g\.us$/.test(to)) {
                    setTimeout(function () {
                        window.__standIn.receive(to, String(knobs.replyText), knobs.replyQuotes ? { quote: key._serialized } : {});
                    }, Number(knobs.reply));
                }
            }
            return {
                id: key._serialized,
                ack: msg.ack,
                from: me,
                to: to,
                sendMsgResult: { messageSendResult: refused ? 'ERROR_NETWORK' : 'OK', t: t }
            };
        });
    }

    // Receipts: a group's from each reader, a contact's from its LID where WhatsApp knows one.
    function scheduleReceipts(msg) {
        var to = msg.to._serialized;
        var group = /@g\.us$/.test(to);
        var d = digits(to);
        var from = !group && list('lidFor').indexOf(d) >= 0 ? lidOf(d) : to;
        var readers = group ? list('readers').map(function (r) { return r + '@c.us'; }) : [null];
        [[knobs.ackDelay, 2], [knobs.readDelay, 3]].forEach(function (step) {
            if (Number(step[0]) > 0) {
                readers.forEach(function (reader, i) {
                    setTimeout(function () {
                        msg.ack = Math.max(msg.ack, step[1]);
                        var e = { ack: step[1], chat: new Wid(from), ids: [new MsgKey(true, from, msg.id.id, reader)] };
                        if (reader) {
                            e.sender = new Wid(reader);
                        }
                        emit('chat.msg_ack_change', e);
                    }, Number(step[0]) + i);
                });
            }
        });
    }

    // ---------------------------------------------------------------------------------------------
    // The library's surface
    // ---------------------------------------------------------------------------------------------

    function setMode(mode) {
        if (state.mode === mode) {
            return;
        }
        state.mode = mode;
        if (typeof window.__standInRecord === 'function') {
            window.__standInRecord({ stream: mode });
        }
        emit('conn.stream_mode_changed', mode);
        // Fires once, on MAIN or on the login code alike.
        if ((mode === 'MAIN' || mode === 'QR') && !state.mainReady) {
            state.mainReady = true;
            WPP.isFullReady = true;
            emit('conn.main_ready');
            emit('loader.full_ready');
        }
    }

    var WPP = {
        version: '4.6.0-stand-in',
        isInjected: true,
        isReady: false,
        isFullReady: false,
        on: on,
        off: off,
        loader: {
            onReady: function (fn) { on('loader.ready', function () { setTimeout(fn, 0); }); },
            onFullReady: function (fn) { on('loader.full_ready', function () { setTimeout(fn, 0); }); }
        },
        conn: {
            isAuthenticated: function () { return state.authenticated; },
            isMainReady: function () { return state.mainReady; },
            isOnline: function () { return state.online; },
            getStreamData: function () { return { mode: state.mode, info: state.mode === 'MAIN' ? 'NORMAL' : state.mode === 'SYNCING' ? 'SYNCING' : 'PAIRING' }; },
            getMyUserId: function () { return state.authenticated ? new Wid(me) : undefined; },
            getPlatform: function () { return 'android'; }
        },
        contact: {
            queryWidExists: function (id) { record('contact.queryWidExists', arguments); return libraryLookup(id); },
            list: function () { return Promise.resolve(contacts.filter(function (c) { return c.isWAContact !== false; })); },
            getStatus: function (id) { return Promise.resolve(id === me ? 'Sending' : 'Hey there!'); }
        },
        chat: {
            sendTextMessage: function (chatId, content, options) { record('chat.sendTextMessage', arguments); return send('text', chatId, content, options); },
            sendFileMessage: function (chatId, content, options) { record('chat.sendFileMessage', arguments); return send('image', chatId, content, options); },
            sendListMessage: function (chatId, options) { record('chat.sendListMessage', arguments); return send('list', chatId, options && options.description, options); },
            sendLocationMessage: function (chatId, options) { record('chat.sendLocationMessage', arguments); return send('location', chatId, '', options); },
            sendVCardContactMessage: function (chatId, contact, options) { record('chat.sendVCardContactMessage', arguments); return send('vcard', chatId, contact, options); },
            sendCreatePollMessage: function (chatId, name, choices, options) { record('chat.sendCreatePollMessage', arguments); return send('poll_creation', chatId, name, options); },
            list: function (options) {
                var out = chats.slice();
                if (options && options.onlyWithUnreadMessage) {
                    out = out.filter(function (c) { return c.unreadCount > 0; });
                }
                return Promise.resolve(out);
            },
            getMessages: function (chatId, options) {
                var id = String(chatId);
                var out = messages.filter(function (m) { return (m.id.fromMe ? m.to : m.from)._serialized === id; });
                if (options && options.onlyUnread) {
                    out = out.filter(function (m) { return !m.id.fromMe && !m.read; });
                }
                return Promise.resolve(out.slice(-(options && options.count || out.length)));
            },
            markIsRead: function (chatId) {
                record('chat.markIsRead', arguments);
                var c = findChat(idOf(chatId));
                if (!c) {
                    return Promise.reject(new Error('Chat not found'));
                }
                c.unreadCount = 0;
                return Promise.resolve({ wid: new Wid(idOf(chatId)), unreadCount: 0 });
            },
            delete: function (chatId) {
                record('chat.delete', arguments);
                var id = idOf(chatId);
                ensureChat(id);
                // The server keeps a chat it cannot delete: that of a number not on WhatsApp.
                var status = /@(g\.us|lid)$/.test(id) || onWhatsApp(digits(id)) ? 200 : 500;
                if (status === 200) {
                    chats = chats.filter(function (c) { return c.id._serialized !== id; });
                }
                return Promise.resolve({ wid: new Wid(id), status: status });
            },
            clear: function (chatId) {
                record('chat.clear', arguments);
                if (!findChat(idOf(chatId))) {
                    return Promise.reject(new Error('Chat not found'));
                }
                return Promise.resolve({ wid: new Wid(idOf(chatId)), status: 200, keepStarred: false });
            }
        },
        group: {
            getAllGroups: function () { return Promise.resolve(chats.filter(function (c) { return c.id.isGroup(); })); },
            getParticipants: function (gid) { record('group.getParticipants', arguments); return Promise.resolve([{ id: new Wid(me), isAdmin: true, isSuperAdmin: true }, { id: new Wid('5511991000000@c.us'), isAdmin: false, isSuperAdmin: false }]); },
            getInviteCode: function (gid) { record('group.getInviteCode', arguments); return Promise.resolve('StandInInviteCode01'); },
            revokeInviteCode: function (gid) { record('group.revokeInviteCode', arguments); return Promise.resolve('StandInInviteCode02'); },
            create: function (name, participants) { record('group.create', arguments); var gid = knobs.myNumber + '-' + (1700000000 + chats.length) + '@g.us'; ensureChat(gid).name = name; return Promise.resolve({ gid: new Wid(gid), participants: [] }); },
            addParticipants: function () { record('group.addParticipants', arguments); return Promise.resolve({}); },
            removeParticipants: function () { record('group.removeParticipants', arguments); return Promise.resolve({}); },
            promoteParticipants: function () { record('group.promoteParticipants', arguments); return Promise.resolve({}); },
            demoteParticipants: function () { record('group.demoteParticipants', arguments); return Promise.resolve({}); },
            leave: function () { record('group.leave', arguments); return Promise.resolve(); },
            join: function (code) { record('group.join', arguments); return Promise.resolve({ id: '5511900000000-1700000000@g.us', pendingApproval: false }); }
        },
        profile: {
            getMyProfileName: function () { return 'Stand-in phone'; },
            getMyStatus: function () { return Promise.resolve('Sending'); },
            setMyProfileName: function (name) { record('profile.setMyProfileName', arguments); return Promise.resolve(true); },
            setMyStatus: function (text) { record('profile.setMyStatus', arguments); return Promise.resolve(true); }
        },
        util: {
            createWid: function (id) { var s = id ? idOf(id) : ''; return /@/.test(s) ? new Wid(s) : undefined; }
        },
        whatsapp: {
            ContactStore: { get: function (id) { return findContact(idOf(id)); } },
            ChatStore: { get: function (id) { return findChat(idOf(id)); } },
            functions: {
                queryWidExists: function (wid) { record('whatsapp.functions.queryWidExists', arguments); return serverLookup(wid); }
            }
        }
    };

    // Members the library could not find in this WhatsApp version.
    list('missing').forEach(function (path) {
        var parts = path.split('.');
        var at = WPP;
        for (var i = 0; i < parts.length - 1 && at; i++) {
            at = at[parts[i]];
        }
        if (at) {
            at[parts[parts.length - 1]] = undefined;
        }
    });

    function becomeReady() {
        if (knobs.never) {
            return;
        }
        state.ready = true;
        WPP.isReady = true;
        window.__standIn.readyAt = Date.now();
        emit('loader.ready');
        setMode(state.authenticated ? 'MAIN' : 'QR');
    }

    // The phone scanned the code: authenticated at once, the stream syncs a while, then MAIN.
    function scan() {
        if (state.authenticated && state.mode === 'MAIN') {
            return;
        }
        state.authenticated = true;
        emit('conn.authenticated');
        if (!state.ready) {
            return;
        }
        setMode('SYNCING');
        var ms = Number(knobs.syncMs) || 0;
        if (ms > 0) {
            setTimeout(function () { setMode('MAIN'); }, ms);
        } else {
            setMode('MAIN');
        }
    }

    window.WPP = WPP;
    window.__standIn = {
        knobs: knobs,
        sent: sent,
        calls: calls,
        lookups: lookups,
        startedAt: Date.now(),
        readyAt: 0,
        emit: emit,
        handlers: handlers,
        state: state,
        chats: function () { return chats.map(function (c) { return c.id._serialized; }); },
        setKnob: function (name, value) { knobs[name] = value; },
        scan: scan,
        lidOf: lidOf,
        // A message from a contact, as the library reports it; from may be a "...@lid" id. opts:
        // quote (the serialized id or the id proper of a message it answers: quotedStanzaID, and
        // quotedMsgId only when that message is in the store, as the library fills it), type and
        // caption (media), ciphertext (still encrypted: reported first with type "ciphertext",
        // then again once readable, as the library does).
        receive: function (from, body, opts) {
            opts = opts || {};
            var id = String(from).indexOf('@') < 0 ? from + '@c.us' : String(from);
            var chat = ensureChat(id);
            chat.unreadCount++;
            var type = opts.type || 'chat';
            var msg = { id: new MsgKey(false, id, '3EB0IN' + (++counter)), from: new Wid(id), to: new Wid(me), type: type, body: type === 'chat' ? body : '', t: Math.floor(Date.now() / 1000), ack: 1, isNewMsg: true };
            if (opts.caption !== undefined) {
                msg.caption = opts.caption;
            }
            if (opts.quote) {
                var q = String(opts.quote);
                var quotedId = q.indexOf('_') >= 0 ? q.split('_')[2] : q;
                msg.quotedStanzaID = quotedId;
                var quoted = messages.filter(function (m) { return m.id.id === quotedId; })[0];
                msg.quotedParticipant = quoted ? new Wid(quoted.id.fromMe ? me : idOf(quoted.from)) : undefined;
                if (quoted) {
                    msg.quotedMsgId = quoted.id;
                }
            }
            messages.push(msg);
            if (opts.ciphertext) {
                var readable = msg.type;
                msg.type = 'ciphertext';
                emit('chat.new_message', msg);
                setTimeout(function () {
                    msg.type = readable;
                    emit('chat.new_message', msg);
                }, 5);
            } else {
                emit('chat.new_message', msg);
            }
            return msg.id._serialized;
        },
        // The phone ends the session: the library's logout event.
        logout: function () {
            state.authenticated = false;
            emit('conn.logout');
            setMode('QR');
        },
        // A short loss of the network: the library reports offline, then online again.
        blip: function (ms) {
            state.online = false;
            emit('conn.online', false);
            setTimeout(function () { state.online = true; emit('conn.online', true); }, ms || 10);
        },
        incomingCall: function (from) {
            emit('call.incoming_call', { id: 'call-' + (++counter), isGroup: false, isVideo: false, offerTime: Date.now(), sender: new Wid(from), peerJid: new Wid(from) });
        },
        makeReady: becomeReady
    };

    if (Number(knobs.readyDelay) > 0) {
        setTimeout(becomeReady, Number(knobs.readyDelay));
    } else if (!knobs.never) {
        becomeReady();
    }
})(typeof window !== 'undefined' ? window : globalThis);

// Stand-in for the page library (window.WPP): the functions our adapter calls, with the shapes the
// library declares, backed by a small store. Used by the adapter's unit tests (in a Node vm context),
// by the web client simulator's stand-in page and by the benchmark. Nothing here reaches a network.
//
// Knobs (window.__standInKnobs before this script runs; later changes through __standIn.setKnob):
//   readyDelay  ms until the library reports ready (isReady, isFullReady, main ready)       default 0
//   never       true: never becomes ready
//   myNumber    own number (digits)                                                      5511987654321
//   unknown     numbers (digits, comma list or array) that are not on WhatsApp
//   lid         numbers whose existence query answers another id to send to (digits -> "<digits>9")
//   refuse      numbers to which WhatsApp refuses the send (send result ERROR_NETWORK)
//   throwFor    numbers whose send throws
//   silent      numbers whose send never settles
//   sendDelay   ms until a send settles                                                         default 0
//   ackDelay    ms after a sent message until its delivery ack (2); 0 = none                    default 0
//   readDelay   ms after a sent message until its read ack (3); 0 = none                        default 0
//   existsDelay ms the existence query takes                                                    default 0
(function (window) {
    'use strict';

    var knobs = Object.assign({
        readyDelay: 0,
        never: false,
        myNumber: '5511987654321',
        unknown: '',
        lid: '',
        refuse: '',
        throwFor: '',
        silent: '',
        sendDelay: 0,
        ackDelay: 0,
        readDelay: 0,
        existsDelay: 0
    }, window.__standInKnobs || {});

    function list(name) {
        var v = knobs[name];
        if (Array.isArray(v)) {
            return v.map(String);
        }
        return String(v === undefined || v === null || v === false ? '' : v).split(',')
            .map(function (x) { return x.trim(); }).filter(Boolean);
    }

    function digits(id) {
        return String(id).replace(/@.*$/, '').replace(/\D+/g, '');
    }

    function Wid(serialized) {
        var at = serialized.indexOf('@');
        this._serialized = serialized;
        this.user = at < 0 ? serialized : serialized.slice(0, at);
        this.server = at < 0 ? 'c.us' : serialized.slice(at + 1);
    }
    Wid.prototype.toString = function () { return this._serialized; };
    Wid.prototype.isGroup = function () { return this.server === 'g.us'; };

    function MsgKey(fromMe, remote, id) {
        this.fromMe = fromMe;
        this.remote = new Wid(remote);
        this.id = id;
        this._serialized = (fromMe ? 'true_' : 'false_') + remote + '_' + id;
    }
    MsgKey.prototype.toString = function () { return this._serialized; };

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
    var state = { ready: false, authenticated: true, online: true };
    var contacts = [
        { id: new Wid(me), name: 'Me', pushname: 'Stand-in phone', isMe: true, isMyContact: true, isUser: true, isWAContact: true },
        { id: new Wid('5511991000000@c.us'), name: 'Ana Souza', pushname: 'Ana', isMyContact: true, isUser: true, isWAContact: true },
        { id: new Wid('5511991000137@c.us'), name: 'Bruno Lima', pushname: 'Bruno', isMyContact: true, isUser: true, isWAContact: true, isBusiness: true }
    ];
    var chats = [];
    var messages = [];
    var sent = [];
    var calls = [];

    function findContact(id) {
        return contacts.filter(function (c) { return c.id._serialized === id; })[0] || null;
    }

    function findChat(id) {
        return chats.filter(function (c) { return c.id._serialized === id; })[0] || null;
    }

    function ensureChat(id) {
        var chat = findChat(id);
        if (!chat) {
            chat = { id: new Wid(id), name: (findContact(id) || {}).name || '', t: Math.floor(Date.now() / 1000), unreadCount: 0, contact: findContact(id) };
            chats.push(chat);
        }
        return chat;
    }

    function record(fn, args) {
        calls.push({ fn: fn, args: Array.prototype.slice.call(args) });
    }

    function later(ms, fn) {
        return ms > 0 ? setTimeout(fn, ms) : Promise.resolve().then(fn);
    }

    function settle(ms, value) {
        return new Promise(function (resolve) { later(ms, function () { resolve(value); }); });
    }

    // A send as the library does it: finds or creates the chat, adds the message, waits for the
    // server's result (waitForAck), answers {id, ack, to, sendMsgResult}.
    function send(kind, chatId, content, options) {
        var to = String(chatId && chatId._serialized || chatId);
        var entry = { kind: kind, to: to, content: content, options: options || {} };
        sent.push(entry);
        if (typeof window.__standInRecord === 'function') {
            window.__standInRecord(entry);
        }
        var d = digits(to);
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
        var refused = list('refuse').indexOf(d) >= 0;
        var t = Math.floor(Date.now() / 1000);
        var msg = { id: key, from: new Wid(me), to: new Wid(to), type: kind === 'text' ? 'chat' : kind, body: typeof content === 'string' ? content : '', t: t, ack: refused ? -1 : 0 };
        messages.push(msg);
        ensureChat(to).t = t;
        entry.id = key._serialized;
        return settle(knobs.sendDelay, null).then(function () {
            msg.ack = refused ? -1 : 1;
            entry.outcome = refused ? 'refused' : 'sent';
            if (!refused) {
                scheduleAcks(msg);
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

    function scheduleAcks(msg) {
        [[knobs.ackDelay, 2], [knobs.readDelay, 3]].forEach(function (step) {
            if (Number(step[0]) > 0) {
                setTimeout(function () {
                    msg.ack = step[1];
                    emit('chat.msg_ack_change', { ack: step[1], chat: msg.to, ids: [msg.id] });
                }, Number(step[0]));
            }
        });
    }

    // ---------------------------------------------------------------------------------------------
    // The library's surface
    // ---------------------------------------------------------------------------------------------

    var readyListeners = [];

    var WPP = {
        version: '4.6.0-stand-in',
        isInjected: true,
        isReady: false,
        isFullReady: false,
        on: on,
        off: off,
        loader: {
            onReady: function (fn) { readyListeners.push(fn); if (WPP.isReady) { later(0, fn); } },
            onFullReady: function (fn) { readyListeners.push(fn); if (WPP.isFullReady) { later(0, fn); } }
        },
        conn: {
            isAuthenticated: function () { return state.authenticated; },
            isMainReady: function () { return state.ready && state.authenticated; },
            isOnline: function () { return state.online; },
            getMyUserId: function () { return state.authenticated ? new Wid(me) : undefined; },
            getPlatform: function () { return 'android'; }
        },
        contact: {
            queryWidExists: function (id) {
                record('contact.queryWidExists', arguments);
                var s = String(id && id._serialized || id);
                var d = digits(s);
                var found = list('unknown').indexOf(d) >= 0 ? null
                    : { wid: new Wid((list('lid').indexOf(d) >= 0 ? d + '9' : d) + '@c.us'), biz: !!(findContact(s) || {}).isBusiness };
                return settle(knobs.existsDelay, found);
            },
            list: function () { return Promise.resolve(contacts.slice()); },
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
            markIsRead: function (chatId) { record('chat.markIsRead', arguments); var c = findChat(String(chatId)); if (c) { c.unreadCount = 0; } return Promise.resolve({ wid: new Wid(String(chatId)), unreadCount: 0 }); },
            delete: function (chatId) { record('chat.delete', arguments); chats = chats.filter(function (c) { return c.id._serialized !== String(chatId); }); return Promise.resolve({ wid: new Wid(String(chatId)), status: 200 }); },
            clear: function (chatId) { record('chat.clear', arguments); return Promise.resolve({ wid: new Wid(String(chatId)), status: 200, keepStarred: false }); }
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
        whatsapp: {
            ContactStore: { get: function (id) { return findContact(String(id)); } },
            ChatStore: { get: function (id) { return findChat(String(id)); } }
        }
    };

    function becomeReady() {
        if (knobs.never) {
            return;
        }
        state.ready = true;
        WPP.isReady = true;
        WPP.isFullReady = true;
        window.__standIn.readyAt = Date.now();
        readyListeners.splice(0).forEach(function (fn) { fn(); });
        emit('conn.main_ready');
    }

    window.WPP = WPP;
    window.__standIn = {
        knobs: knobs,
        sent: sent,
        calls: calls,
        startedAt: Date.now(),
        readyAt: 0,
        emit: emit,
        handlers: handlers,
        setKnob: function (name, value) { knobs[name] = value; },
        // A message from a contact, as the library reports it.
        receive: function (from, body) {
            var id = String(from).indexOf('@') < 0 ? from + '@c.us' : String(from);
            var chat = ensureChat(id);
            chat.unreadCount++;
            var msg = { id: new MsgKey(false, id, '3EB0IN' + (++counter)), from: new Wid(id), to: new Wid(me), type: 'chat', body: body, t: Math.floor(Date.now() / 1000), ack: 1, isNewMsg: true };
            messages.push(msg);
            emit('chat.new_message', msg);
            return msg.id._serialized;
        },
        // The phone ends the session: the library's logout event.
        logout: function () {
            state.authenticated = false;
            emit('conn.logout');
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

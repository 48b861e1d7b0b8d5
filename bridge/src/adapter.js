// Adapter of the bridge script: the page functions Dovrelay calls (window.WAPI.* and a few globals),
// mapped onto the page library (window.WPP). Every answer is one console line
// {"name": <kind>, "result": <JSON text>}; send results carry an object as their result.
//
// Defined synchronously at injection; any work waits for the library's readiness, sends are refused
// while it is not ready. Injected a second time into the same document it replaces its functions
// and its event listeners, never doubles them: a replaced copy stays silent.
//
// The library is taken as it behaves, not as its names suggest: its own existence query answers
// "not on WhatsApp" also when the lookup failed, and answers from the local store without asking;
// its main-ready event and flags also pass on the login code; acks after the first name the chat
// and the reader of the receipt, not the sent message's chat.
//
// The program's loader looks for these markers in every script it accepts:
// !window.Store, window.WAPI, window.Store.Chat. (this adapter keeps no window.Store of its own).

(function (window) {
    'use strict';

    var ADAPTER_VERSION = '2.0.0.0';

    /** @typedef {typeof import('@wppconnect/wa-js')} WPPLibrary */
    /** @typedef {import('@wppconnect/wa-js').chat.SendMessageReturn} SendReturn */
    /** @typedef {import('@wppconnect/wa-js').chat.TextMessageOptions} TextOptions */
    /** @typedef {import('@wppconnect/wa-js').ev.EventTypes} EventMap */

    // The console the page had at injection: later wrappers of the page must not swallow our lines.
    var consoleRef = window.console;
    var writeLine = consoleRef && typeof consoleRef.log === 'function'
        ? consoleRef.log.bind(consoleRef)
        : function () { };

    /** @returns {WPPLibrary | null} */
    function lib() {
        var w = /** @type {any} */ (window).WPP;
        return w && typeof w === 'object' ? /** @type {WPPLibrary} */ (w) : null;
    }

    // ===================================================================================================
    // Answers
    // ===================================================================================================

    /** @param {string} name @param {string} resultText */
    function deliver(name, resultText) {
        writeLine(JSON.stringify({ name: name, result: resultText }));
    }

    /** @param {string} name @param {any} payload */
    function answer(name, payload) {
        deliver(name, JSON.stringify({ result: payload }));
    }

    /** @param {string} name @param {Object<string, any>} result */
    function sendResult(name, result) {
        writeLine(JSON.stringify({ name: name, result: result }));
    }

    // Plain text lines: the program logs them and acts on none.
    /** @param {string} text */
    function note(text) {
        writeLine('js.abr: ' + text);
    }

    /** @param {any} e @returns {string} */
    function errorText(e) {
        if (e && typeof e.message === 'string' && e.message) {
            return e.message;
        }
        if (e && typeof e.code === 'string' && e.code) {
            return e.code;
        }
        try {
            return typeof e === 'string' ? e : JSON.stringify(e);
        } catch (x) {
            return String(e);
        }
    }

    // ===================================================================================================
    // Identifiers
    // ===================================================================================================

    /** @param {any} v @returns {v is string} */
    function isString(v) {
        return typeof v === 'string';
    }

    /** @param {any} text */
    function digitsOf(text) {
        return String(text === undefined || text === null ? '' : text).replace(/\D+/g, '');
    }

    // A library id (Wid, MsgKey, ...) or a text as its serialized form.
    /** @param {any} id @returns {string} */
    function serialized(id) {
        if (id === undefined || id === null) {
            return '';
        }
        if (isString(id)) {
            return id;
        }
        if (isString(id._serialized)) {
            return id._serialized;
        }
        if (typeof id.toString === 'function') {
            var t = id.toString();
            return t === '[object Object]' ? '' : t;
        }
        return String(id);
    }

    var Wid = {
        /** @param {any} id */
        isUser: function (id) {
            return isString(id) && /^\d{6,20}@c\.us$/.test(id);
        },
        /** @param {any} id */
        isGroup: function (id) {
            return isString(id) && /^\d{6,20}(-\d{6,14})?@g\.us$/.test(id);
        },
        // WhatsApp's own id of a contact that hides its number; senders may come in this form.
        /** @param {any} id */
        isLid: function (id) {
            return isString(id) && /^\d{1,20}@lid$/.test(id);
        },
        // "5511...@c.us", a group id, a "...@lid" id, or digits (with the usual separators) of a phone number.
        /** @param {any} id @returns {string} */
        normalise: function (id) {
            if (!isString(id)) {
                return '';
            }
            var t = id.trim();
            if (Wid.isUser(t) || Wid.isGroup(t) || Wid.isLid(t)) {
                return t;
            }
            if (/^\+?\d[\d\s().-]{5,}$/.test(t)) {
                return digitsOf(t) + '@c.us';
            }
            return '';
        },
        /** @param {string} id */
        userPart: function (id) {
            var at = id.indexOf('@');
            return at < 0 ? id : id.slice(0, at);
        }
    };

    // ===================================================================================================
    // Readiness
    // ===================================================================================================

    // Ready: the library has found WhatsApp's modules, the session is logged in and its stream is in
    // MAIN. The library's main-ready event and flags are no help: they also pass on the login code,
    // are never reset, and a late injection misses the event; so the state is asked every time.
    function libraryReady() {
        var W = lib();
        if (!W || W.isReady !== true) {
            return false;
        }
        try {
            if (W.conn.isAuthenticated() !== true) {
                return false;
            }
        } catch (e) {
            return false;
        }
        var mode = '';
        try {
            var stream = W.conn.getStreamData();
            mode = stream && stream.mode ? String(stream.mode) : '';
        } catch (e) {
            mode = '';
        }
        if (mode) {
            return mode === 'MAIN';
        }
        // A library that can no longer tell the stream: its own flags, rather than never sending.
        try {
            return W.isFullReady === true || W.conn.isMainReady() === true;
        } catch (e) {
            return false;
        }
    }

    // False once another copy of this adapter has replaced this one in the document: the library's
    // ready hooks cannot be taken back, so every hook of a replaced copy checks this first.
    function live() {
        return /** @type {any} */ (window).WAPI === WAPI;
    }

    /** @type {Array<() => void>} */
    var waiting = [];
    var readyAnnounced = false;
    var readyTimer = 0;
    // How long queued work waits for the library; the program's own wait is bounded by its setting.
    var READY_WAIT_MS = 10 * 60 * 1000;
    var readyDeadline = Date.now() + READY_WAIT_MS;

    function checkReady() {
        if (!live()) {
            stopReadyWatch();
            return false;
        }
        if (!libraryReady()) {
            if (Date.now() > readyDeadline) {
                stopReadyWatch();
                if (waiting.length) {
                    note('the page library did not become ready; ' + waiting.length + ' call(s) dropped');
                    waiting = [];
                }
            }
            return false;
        }
        stopReadyWatch();
        if (!readyAnnounced) {
            readyAnnounced = true;
            attachEvents();
            answer('Initialized', true);
        }
        var run = waiting;
        waiting = [];
        for (var i = 0; i < run.length; i++) {
            try {
                run[i]();
            } catch (e) {
                note('call failed: ' + errorText(e));
            }
        }
        return true;
    }

    function stopReadyWatch() {
        if (readyTimer) {
            clearInterval(readyTimer);
            readyTimer = 0;
        }
    }

    var readyHooked = false;

    function startReadyWatch() {
        if (readyTimer) {
            return;
        }
        readyDeadline = Date.now() + READY_WAIT_MS;
        // The library's changes of login and stream, heard at once; a light check besides.
        if (!readyHooked && lib()) {
            readyHooked = true;
            listen('conn.stream_mode_changed', function () { checkReady(); });
            listen('conn.authenticated', function () { checkReady(); });
        }
        readyTimer = setInterval(checkReady, 250);
    }

    // Runs work once the library is ready (at once when it is).
    /** @param {() => void} work */
    function whenReady(work) {
        if (libraryReady()) {
            checkReady();
            work();
            return;
        }
        waiting.push(work);
        startReadyWatch();
    }

    // ===================================================================================================
    // Records in the shapes the program reads
    // ===================================================================================================

    /** @param {any} model @param {string} key */
    function attr(model, key) {
        if (!model) {
            return undefined;
        }
        var v = model[key];
        if (v === undefined && model.attributes) {
            v = model.attributes[key];
        }
        return v;
    }

    /** @param {any} contact */
    function contactRecord(contact) {
        var id = serialized(attr(contact, 'id'));
        var name = attr(contact, 'name') || '';
        return {
            id: id,
            name: name,
            pushname: attr(contact, 'pushname') || '',
            type: attr(contact, 'type') || 'in',
            verifiedName: attr(contact, 'verifiedName') || '',
            isBusiness: !!attr(contact, 'isBusiness'),
            isEnterprise: !!attr(contact, 'isEnterprise'),
            statusMute: !!attr(contact, 'statusMute'),
            labels: Array.isArray(attr(contact, 'labels')) ? attr(contact, 'labels').slice() : [],
            formattedName: attr(contact, 'formattedName') || name || ('+' + Wid.userPart(id)),
            isMe: !!attr(contact, 'isMe'),
            isMyContact: !!attr(contact, 'isMyContact'),
            isPSA: !!attr(contact, 'isPSA'),
            isUser: attr(contact, 'isUser') !== false,
            isWAContact: attr(contact, 'isWAContact') !== false
        };
    }

    /** @param {string} id */
    function senderRecord(id) {
        var W = lib();
        var contact = null;
        try {
            contact = W ? W.whatsapp.ContactStore.get(id) : null;
        } catch (e) {
            contact = null;
        }
        var rec = contactRecord(contact || { id: id });
        /** @type {any} */ (rec).fromMe = false;
        return rec;
    }

    /** @param {any} msg */
    function messageRecord(msg) {
        var key = attr(msg, 'id') || {};
        var id = serialized(key);
        var from = serialized(attr(msg, 'from'));
        var to = serialized(attr(msg, 'to'));
        var fromMe = key.fromMe === true || attr(msg, 'fromMe') === true;
        var chatId = fromMe ? to : from;
        var author = serialized(attr(msg, 'author')) || from;
        var type = attr(msg, 'type') || 'chat';
        var body = attr(msg, 'body');
        var isMedia = type === 'image' || type === 'video' || type === 'document' || type === 'audio' ||
            type === 'ptt' || type === 'sticker';
        var t = Number(attr(msg, 't')) || 0;
        var rec = {
            id: id,
            body: isString(body) && !isMedia ? body : '',
            type: type,
            t: t,
            notifyName: attr(msg, 'notifyName') || '',
            from: from,
            fromMe: fromMe,
            to: to,
            self: fromMe ? 'out' : 'in',
            ack: Number(attr(msg, 'ack')) || 0,
            invis: !!attr(msg, 'invis'),
            isNewMsg: !!attr(msg, 'isNewMsg'),
            star: !!attr(msg, 'star'),
            recvFresh: !!attr(msg, 'recvFresh'),
            broadcast: !!attr(msg, 'broadcast'),
            mentionedJidList: (attr(msg, 'mentionedJidList') || []).map(serialized),
            isForwarded: !!attr(msg, 'isForwarded'),
            labels: Array.isArray(attr(msg, 'labels')) ? attr(msg, 'labels').slice() : [],
            sender: senderRecord(author),
            timestamp: t,
            content: isString(body) ? body : '',
            isGroupMsg: Wid.isGroup(chatId),
            isMMS: isMedia,
            isMedia: isMedia,
            isNotification: !!attr(msg, 'isNotification'),
            isPSA: !!attr(msg, 'isPSA'),
            chatId: chatId
        };
        if (type === 'location') {
            /** @type {any} */ (rec).lat = attr(msg, 'lat');
            /** @type {any} */ (rec).lng = attr(msg, 'lng');
        }
        if (isMedia) {
            var r = /** @type {any} */ (rec);
            r.Caption = attr(msg, 'caption') || '';
            r.mimetype = attr(msg, 'mimetype') || '';
            r.filename = attr(msg, 'filename') || '';
            r.filehash = attr(msg, 'filehash') || '';
            r.Size = Number(attr(msg, 'size')) || 0;
            r.mediaKeyTimestamp = Number(attr(msg, 'mediaKeyTimestamp')) || t;
        }
        return rec;
    }

    /** @param {any} chat @param {any[]} messages */
    function chatRecord(chat, messages) {
        var id = serialized(attr(chat, 'id'));
        var isGroup = Wid.isGroup(id);
        var rec = {
            id: id,
            pendingMsgs: !!attr(chat, 'pendingMsgs'),
            t: Number(attr(chat, 't')) || 0,
            unreadCount: Number(attr(chat, 'unreadCount')) || 0,
            archive: !!attr(chat, 'archive'),
            isReadOnly: !!attr(chat, 'isReadOnly'),
            modifyTag: Number(attr(chat, 'modifyTag')) || 0,
            muteExpiration: Number(attr(chat, 'muteExpiration')) || 0,
            notSpam: attr(chat, 'notSpam') !== false,
            pin: Number(attr(chat, 'pin')) || 0,
            kind: isGroup ? 'group' : 'chat',
            isGroup: isGroup,
            isAnnounceGrpRestrict: !!attr(chat, 'isAnnounceGrpRestrict'),
            presence: { id: id, chatstates: [] },
            messages: messages.map(messageRecord)
        };
        var lastIn = null;
        for (var i = 0; i < messages.length; i++) {
            if (!messageRecord(messages[i]).fromMe) {
                lastIn = messages[i];
            }
        }
        if (lastIn) {
            var lastId = serialized(attr(lastIn, 'id'));
            /** @type {any} */ (rec).lastReceivedKey = {
                _serialized: lastId,
                fromMe: false,
                id: lastId.split('_').pop(),
                remote: id
            };
        }
        var contact = attr(chat, 'contact');
        /** @type {any} */ (rec).contact = isGroup
            ? { id: id, name: attr(chat, 'name') || '', formattedName: attr(chat, 'formattedTitle') || attr(chat, 'name') || '',
                type: 'in', isUser: false, isWAContact: false, isMyContact: false }
            : contactRecord(contact || { id: id, name: attr(chat, 'name') || '' });
        return rec;
    }

    // ===================================================================================================
    // window.WAPI
    // ===================================================================================================

    var previous = /** @type {any} */ (window).WAPI;
    if (previous && typeof previous.__stopAll === 'function') {
        try {
            previous.__stopAll();
        } catch (e) {
            // The old copy is replaced either way.
        }
    }

    /** @type {Object<string, any>} */
    var WAPI = {};
    /** @type {any} */ (window).WAPI = WAPI;
    WAPI.bridgeVersion = ADAPTER_VERSION;

    // A page function never throws into the program's script: an error becomes a plain line, and
    // the answer false (for a send: refused at once, nothing handed over).
    /** @param {string} publicName @param {Function} fn */
    function exposed(publicName, fn) {
        return function () {
            try {
                return fn.apply(null, arguments);
            } catch (e) {
                note(publicName + ' failed: ' + errorText(e));
                return false;
            }
        };
    }

    /** @param {string} name @param {Function} fn */
    function defineWapi(name, fn) {
        WAPI[name] = exposed('WAPI.' + name, fn);
    }

    /** @param {string} name @param {Function} fn */
    function defineGlobal(name, fn) {
        /** @type {any} */ (window)[name] = exposed(name, fn);
    }

    // Runs a library call once ready; a failure is one plain line naming the function.
    /** @param {string} fnName @param {() => any} work @param {(value: any) => void} [done] */
    function later(fnName, work, done) {
        whenReady(function () {
            var p;
            try {
                p = Promise.resolve(work());
            } catch (e) {
                p = Promise.reject(e);
            }
            p.then(function (value) {
                if (done) {
                    done(value);
                }
            }, function (e) {
                note(fnName + ' failed: ' + errorText(e));
            });
        });
    }

    defineWapi('isReady', function () {
        return libraryReady();
    });

    // ---------------------------------------------------------------------------------------------------
    // Sending
    // ---------------------------------------------------------------------------------------------------

    // The text goes as it is: no mention detection, no link preview, the chat's unread state untouched.
    // Typed by the library's own options, so a renamed option fails the type check.
    /** @type {TextOptions} */
    var PLAIN = { waitForAck: true, markIsRead: false, detectMentioned: false, linkPreview: false };

    /** @template T @param {T} extra @returns {T & TextOptions} */
    function sendOptions(extra) {
        /** @type {any} */
        var out = {};
        Object.keys(PLAIN).forEach(function (k) { out[k] = /** @type {any} */ (PLAIN)[k]; });
        Object.keys(extra || {}).forEach(function (k) { out[k] = /** @type {any} */ (extra)[k]; });
        return out;
    }

    // WhatsApp's own lookup of a number, asked of the server every time. The library's existence
    // query is not used for sends: it answers null both for "not on WhatsApp" and for a lookup that
    // failed (and caches that null), and answers a number it finds in the local store without asking.
    // Resolves the lookup's answer, null only for a number the server says is not on WhatsApp;
    // rejects when the lookup could not be made.
    /** @param {string} id @returns {Promise<{ wid: any } | null>} */
    function serverLookup(id) {
        return new Promise(function (resolve, reject) {
            var W = /** @type {WPPLibrary} */ (lib());
            var query = W && W.whatsapp && W.whatsapp.functions ? W.whatsapp.functions.queryWidExists : undefined;
            if (typeof query !== 'function') {
                throw new Error('WhatsApp\'s number lookup is not available in this version');
            }
            if (!online(W)) {
                throw new Error('WhatsApp is offline');
            }
            var wid = W.util.createWid(id);
            if (!wid) {
                throw new Error('not an id: ' + id);
            }
            Promise.resolve(query(wid)).then(function (found) {
                if (found && found.wid) {
                    resolve(found);
                } else if (!online(lib())) {
                    // A null from a connection that dropped meanwhile says nothing about the number.
                    reject(new Error('WhatsApp went offline during the lookup'));
                } else {
                    resolve(null);
                }
            }, reject);
        });
    }

    // The library's network state; a library that cannot tell counts as online (the lookup decides).
    /** @param {WPPLibrary} W */
    function online(W) {
        try {
            return W.conn.isOnline() !== false;
        } catch (e) {
            return true;
        }
    }

    // The id to send to: a group or a LID as it is (WhatsApp itself gave it), a number only when the
    // server knows it (its answer also gives the id WhatsApp uses for it). null: not on WhatsApp.
    /** @param {string} chatId @returns {Promise<string | null>} */
    function resolveDestination(chatId) {
        if (Wid.isGroup(chatId) || Wid.isLid(chatId)) {
            return Promise.resolve(chatId);
        }
        return serverLookup(chatId).then(function (found) {
            return found ? serialized(found.wid) || chatId : null;
        });
    }

    // The program's sends by ticket until they are settled: whether the message has been handed to
    // the library, and whether the program called it off before that.
    /** @type {Object<string, { handed: boolean, cancelled: boolean }>} */
    var jobs = {};
    // Settled tickets, so that a late calling off is still answered truly; the oldest are dropped.
    /** @type {Object<string, boolean>} */
    var settledHanded = {};
    /** @type {string[]} */
    var settledOrder = [];
    // The chat each sent message went to, by the message's own id: receipts may name another form.
    /** @type {Object<string, string>} */
    var sentTo = {};
    /** @type {string[]} */
    var sentOrder = [];
    var KEEP = 2000;

    /** @param {Object<string, any>} map @param {string[]} order @param {string} key @param {any} value */
    function remember(map, order, key, value) {
        if (!(key in map)) {
            order.push(key);
            if (order.length > KEEP) {
                delete map[/** @type {string} */ (order.shift())];
            }
        }
        map[key] = value;
    }

    // Common path of every send. fn: the function's name (also the answer's name); ticket: the
    // program's ticket or undefined; send(to) starts the library's send. Answers synchronously
    // false on an immediate refusal, true once the send started; for a ticket, one "handedOver" line
    // when the message is handed to the library (never before), and exactly one result line as soon
    // as WhatsApp's own result is known. A send called off before its hand-over answers nothing.
    /**
     * @param {string} fn @param {any} rawId @param {any} ticket
     * @param {() => string} check  empty when the arguments are usable, else the reason
     * @param {(to: string) => Promise<SendReturn>} send
     * @param {(ret: SendReturn) => Object<string, any>} [describe]
     */
    function sendCommon(fn, rawId, ticket, check, send, describe) {
        var hasTicket = ticket !== undefined && ticket !== null;
        var chatId = Wid.normalise(rawId);
        /** @param {string} status @param {Object<string, any>} fields */
        function result(status, fields) {
            var r = { status: status };
            Object.keys(fields).forEach(function (k) { /** @type {any} */ (r)[k] = fields[k]; });
            if (hasTicket) {
                /** @type {any} */ (r).ticket = String(ticket);
            }
            sendResult(fn, r);
        }
        /** @param {string} to @param {string} code @param {string} error */
        function refuse(to, code, error) {
            var fields = { to: to, error: error };
            if (hasTicket) {
                /** @type {any} */ (fields).code = code;
            }
            result('failed', fields);
        }
        var shownId = isString(rawId) ? rawId : String(rawId);
        if (hasTicket && (!isString(ticket) || ticket === '')) {
            refuse(shownId, 'bad_argument', 'invalid ticket');
            return false;
        }
        if (!chatId) {
            refuse(shownId, 'bad_argument', 'invalid chat id');
            return false;
        }
        var problem = check();
        if (problem) {
            refuse(chatId, 'bad_argument', problem);
            return false;
        }
        if (!libraryReady()) {
            refuse(chatId, 'not_ready', 'the page library is not ready');
            return false;
        }
        var job = { handed: false, cancelled: false };
        if (hasTicket) {
            jobs[ticket] = job;
        }
        function settle() {
            if (hasTicket && jobs[ticket] === job) {
                delete jobs[ticket];
                remember(settledHanded, settledOrder, ticket, job.handed);
            }
        }
        resolveDestination(chatId).then(function (to) {
            if (job.cancelled) {
                note(fn + ': called off before it was handed over: ' + String(ticket));
                return;
            }
            if (to === null) {
                refuse(chatId, 'invalid_number', 'the number is not on WhatsApp');
                return;
            }
            if (!libraryReady()) {
                refuse(chatId, 'not_ready', 'the page library is not ready');
                return;
            }
            var started;
            try {
                started = send(to);
            } catch (e) {
                refuse(to, 'not_sent', errorText(e));
                return;
            }
            job.handed = true;
            if (hasTicket) {
                sendResult('handedOver', { ticket: String(ticket), fn: fn, to: to });
            }
            return Promise.resolve(started).then(function (ret) {
                var outcome = ret && ret.sendMsgResult ? ret.sendMsgResult.messageSendResult : undefined;
                var sentToId = (ret && ret.to) || to;
                if (outcome === 'OK') {
                    // WhatsApp's own time of the send, only where its result gives one.
                    var serverT = Number(ret.sendMsgResult.t);
                    var fields = {
                        to: sentToId,
                        id: ret.id,
                        type: 'chat',
                        t: serverT || Math.floor(Date.now() / 1000),
                        length: 0
                    };
                    if (serverT > 0) {
                        /** @type {any} */ (fields).serverT = serverT;
                    }
                    var more = describe ? describe(ret) : {};
                    Object.keys(more).forEach(function (k) { /** @type {any} */ (fields)[k] = more[k]; });
                    var key = String(ret.id).split('_')[2];
                    if (key) {
                        remember(sentTo, sentOrder, key, sentToId);
                    }
                    result('sent', fields);
                } else if (outcome) {
                    refuse(sentToId, 'send_failed', 'WhatsApp did not send the message: ' + outcome);
                } else {
                    // No result from WhatsApp: the outcome stays unknown to the program, which is
                    // the truth; a line here would claim more than is known.
                    note(fn + ': no send result from WhatsApp for ' + (ret && ret.id ? ret.id : sentToId));
                }
            }, function (e) {
                refuse(to, 'send_failed', errorText(e));
            });
        }, function (e) {
            if (job.cancelled) {
                return;
            }
            // Nothing was handed over: the program sends it again later.
            refuse(chatId, 'lookup_failed', 'the number could not be looked up: ' + errorText(e));
        }).catch(function (e) {
            if (!job.cancelled) {
                refuse(chatId, job.handed ? 'send_failed' : 'not_sent', errorText(e));
            }
        }).then(settle);
        return true;
    }

    // Calls off a ticketed send that has not been handed to the library yet. True: it will not be
    // sent (also when it was settled without a hand-over); false: it was handed over, or is unknown.
    defineWapi('cancelSend', function (ticket) {
        if (!isString(ticket)) {
            return false;
        }
        var job = jobs[ticket];
        if (job) {
            if (job.handed) {
                return false;
            }
            job.cancelled = true;
            return true;
        }
        return ticket in settledHanded ? settledHanded[ticket] === false : false;
    });

    defineWapi('sendMessageToID', function (id, message, ticket) {
        return sendCommon('sendMessageToID', id, ticket, function () {
            return isString(message) && message.trim() !== '' ? '' : 'empty message';
        }, function (to) {
            return lib().chat.sendTextMessage(to, message, sendOptions({}));
        }, function () {
            return { type: 'chat', length: message.length };
        });
    });

    defineWapi('sendImage', function (base64, id, fileName, caption, ticket) {
        return sendCommon('sendImage', id, ticket, function () {
            return isString(base64) && /^data:[^,]*;base64,./.test(base64) ? '' : 'invalid file data';
        }, function (to) {
            return lib().chat.sendFileMessage(to, base64, sendOptions({
                type: 'auto-detect',
                filename: isString(fileName) ? fileName : undefined,
                caption: isString(caption) ? caption : undefined
            }));
        }, function () {
            var mime = /^data:([^;,]+)/.exec(base64);
            return { type: mime && /^image\//.test(mime[1]) ? 'image' : 'document', length: isString(caption) ? caption.length : 0 };
        });
    });

    /** @param {any} list */
    function buttonList(list) {
        var items = Array.isArray(list) ? list : (list && Array.isArray(list.buttons) ? list.buttons : []);
        return items.slice(0, 3).map(function (/** @type {any} */ b, /** @type {number} */ i) {
            var text = isString(b) ? b : (b && (b.text || b.displayText || b.body)) || '';
            return { id: String((b && b.id) || i + 1), text: String(text) };
        });
    }

    defineWapi('sendButtons', function (id, title, buttons, footer, ticket) {
        return sendCommon('sendButtons', id, ticket, function () {
            if (!isString(title) || title.trim() === '') {
                return 'empty title';
            }
            return buttonList(buttons).length ? '' : 'no buttons';
        }, function (to) {
            return lib().chat.sendTextMessage(to, title, sendOptions({
                buttons: buttonList(buttons),
                footer: isString(footer) && footer ? footer : undefined
            }));
        }, function () {
            return { type: 'buttons', length: title.length };
        });
    });

    defineWapi('sendOptions', function (id, title1, subtitle, title2, buttonText, options, ticket) {
        return sendCommon('sendOptions', id, ticket, function () {
            if (!isString(title1) || title1.trim() === '') {
                return 'empty title';
            }
            return Array.isArray(options) && options.length ? '' : 'no options';
        }, function (to) {
            return lib().chat.sendListMessage(to, sendOptions({
                buttonText: isString(buttonText) && buttonText ? buttonText : 'Options',
                description: title1,
                title: isString(title2) && title2 ? title2 : undefined,
                footer: isString(subtitle) && subtitle ? subtitle : undefined,
                sections: options
            }));
        }, function () {
            return { type: 'list', length: title1.length };
        });
    });

    defineWapi('sendContact', function (destination, contactId, ticket) {
        var card = Wid.normalise(contactId);
        return sendCommon('sendContact', destination, ticket, function () {
            return Wid.isUser(card) ? '' : 'invalid contact id';
        }, function (to) {
            return lib().chat.sendVCardContactMessage(to, card, sendOptions({}));
        }, function () {
            return { type: 'vcard', length: 0 };
        });
    });

    defineWapi('sendLinkWithAutoPreview', function (id, link, text, ticket) {
        var url = isString(link) ? link.trim() : '';
        var body = isString(text) && text.trim() ? text + ' ' + url : url;
        return sendCommon('sendLinkWithAutoPreview', id, ticket, function () {
            return /^https?:\/\/\S+$/i.test(url) ? '' : 'invalid link';
        }, function (to) {
            // The preview comes from WhatsApp itself where it can; no third-party preview server is asked.
            return lib().chat.sendTextMessage(to, body, sendOptions({ linkPreview: true }));
        }, function () {
            return { type: 'chat', length: body.length };
        });
    });

    defineWapi('sendLocation', function (id, place, ticket) {
        var p = place || {};
        var lat = Number(p.lat);
        var lng = Number(p.lng);
        return sendCommon('sendLocation', id, ticket, function () {
            return isFinite(lat) && isFinite(lng) && Math.abs(lat) <= 90 && Math.abs(lng) <= 180 ? '' : 'invalid coordinates';
        }, function (to) {
            return lib().chat.sendLocationMessage(to, sendOptions({
                lat: lat,
                lng: lng,
                name: isString(p.name) && p.name ? p.name : undefined,
                address: isString(p.address) && p.address ? p.address : undefined
            }));
        }, function () {
            return { type: 'location', length: 0 };
        });
    });

    defineWapi('sendPool', function (groupId, title, survey, ticket) {
        var options = Array.isArray(survey) ? survey : (survey && Array.isArray(survey.options) ? survey.options : []);
        var choices = options.map(String);
        return sendCommon('sendPool', groupId, ticket, function () {
            if (!isString(title) || title.trim() === '') {
                return 'empty title';
            }
            return choices.length >= 2 ? '' : 'a poll needs two options';
        }, function (to) {
            return lib().chat.sendCreatePollMessage(to, title, choices, sendOptions({}));
        }, function () {
            return { type: 'poll_creation', length: title.length };
        });
    });

    // ---------------------------------------------------------------------------------------------------
    // Chats
    // ---------------------------------------------------------------------------------------------------

    /** @param {string} fnName @param {any} id @param {(chatId: string) => Promise<any>} work */
    function chatAction(fnName, id, work) {
        var chatId = Wid.normalise(id);
        if (!chatId) {
            note(fnName + ': invalid chat id');
            return false;
        }
        later(fnName, function () { return work(chatId); });
        return true;
    }

    defineWapi('sendSeen', function (id) {
        return chatAction('sendSeen', id, function (chatId) { return lib().chat.markIsRead(chatId); });
    });

    defineWapi('deleteConversation', function (id) {
        return chatAction('deleteConversation', id, function (chatId) {
            var W = lib();
            // The library's delete finds or creates the chat first; a chat made for it may outlive the
            // delete and later pass for a number on WhatsApp. Only a chat that is there is deleted.
            if (!W.whatsapp.ChatStore.get(chatId)) {
                note('deleteConversation: no chat with ' + chatId);
                return null;
            }
            // A group is left before its chat goes, as on the phone.
            if (Wid.isGroup(chatId)) {
                return W.group.leave(chatId).catch(function () { return null; }).then(function () {
                    return W.chat.delete(chatId);
                });
            }
            return W.chat.delete(chatId);
        });
    });

    defineWapi('clearChat', function (id) {
        return chatAction('clearChat', id, function (chatId) { return lib().chat.clear(chatId); });
    });

    // ---------------------------------------------------------------------------------------------------
    // Groups
    // ---------------------------------------------------------------------------------------------------

    /** @param {any} participant */
    function participantIds(participant) {
        var list = Array.isArray(participant) ? participant : String(participant === undefined || participant === null ? '' : participant).split(',');
        return list.map(function (/** @type {any} */ x) { return Wid.normalise(String(x)); }).filter(Wid.isUser);
    }

    defineWapi('createGroup', function (name, participant) {
        var members = participantIds(participant);
        if (!isString(name) || name.trim() === '') {
            note('createGroup: empty name');
            return false;
        }
        if (!members.length) {
            note('createGroup: no valid participant');
            return false;
        }
        later('createGroup', function () {
            return lib().group.create(name.trim(), members, undefined);
        });
        return true;
    });

    /** @param {string} fnName @param {any} groupId @param {any} participant @param {(gid: string, pids: string[]) => Promise<any>} work */
    function groupChange(fnName, groupId, participant, work) {
        var gid = isString(groupId) ? groupId.trim() : '';
        var pids = participantIds(participant);
        if (!Wid.isGroup(gid)) {
            note(fnName + ': invalid group ' + String(groupId));
            return false;
        }
        if (!pids.length) {
            note(fnName + ': invalid participant ' + String(participant));
            return false;
        }
        later(fnName, function () { return work(gid, pids); });
        return true;
    }

    defineWapi('addParticipant', function (groupId, participant) {
        return groupChange('addParticipant', groupId, participant, function (gid, pids) {
            return lib().group.addParticipants(gid, pids);
        });
    });

    defineWapi('removeParticipant', function (groupId, participant) {
        return groupChange('removeParticipant', groupId, participant, function (gid, pids) {
            return lib().group.removeParticipants(gid, pids);
        });
    });

    defineWapi('promoteParticipant', function (groupId, participant) {
        return groupChange('promoteParticipant', groupId, participant, function (gid, pids) {
            return lib().group.promoteParticipants(gid, pids);
        });
    });

    defineWapi('demoteParticipant', function (groupId, participant) {
        return groupChange('demoteParticipant', groupId, participant, function (gid, pids) {
            return lib().group.demoteParticipants(gid, pids);
        });
    });

    /** @param {string} fnName @param {any} groupId @param {(gid: string) => Promise<any>} work @param {(v: any) => void} [done] */
    function groupCall(fnName, groupId, work, done) {
        var gid = isString(groupId) ? groupId.trim() : '';
        if (!Wid.isGroup(gid)) {
            note(fnName + ': invalid group ' + String(groupId));
            return false;
        }
        later(fnName, function () { return work(gid); }, done);
        return true;
    }

    defineWapi('leaveGroup', function (groupId) {
        return groupCall('leaveGroup', groupId, function (gid) { return lib().group.leave(gid); });
    });

    /** @param {any} participants */
    function participantRecords(participants) {
        return (participants || []).map(function (/** @type {any} */ p) {
            return { id: serialized(attr(p, 'id')), isAdmin: !!attr(p, 'isAdmin'), isSuperAdmin: !!attr(p, 'isSuperAdmin') };
        });
    }

    defineWapi('getGroupParticipantIDs', function (groupId) {
        return groupCall('getGroupParticipantIDs', groupId, function (gid) {
            return lib().group.getParticipants(gid);
        }, function (list) {
            answer('getAllGroupContacts', participantRecords(list).map(function (/** @type {any} */ p) { return p.id; }).join(','));
        });
    });

    defineWapi('getGroupAdmins', function (groupId) {
        return groupCall('getGroupAdmins', groupId, function (gid) {
            return lib().group.getParticipants(gid);
        }, function (list) {
            answer('getAllGroupAdmins', participantRecords(list)
                .filter(function (/** @type {any} */ p) { return p.isAdmin || p.isSuperAdmin; })
                .map(function (/** @type {any} */ p) { return p.id; }));
        });
    });

    defineWapi('getGroupInviteLink', function (groupId) {
        return groupCall('getGroupInviteLink', groupId, function (gid) {
            return lib().group.getInviteCode(gid);
        }, function (code) {
            // The program hands this text on unchanged: the bare link.
            deliver('getGroupInviteLink', 'https://chat.whatsapp.com/' + String(code));
        });
    });

    defineWapi('revokeGroupInviteLink', function (groupId) {
        return groupCall('revokeGroupInviteLink', groupId, function (gid) { return lib().group.revokeInviteCode(gid); });
    });

    defineWapi('joinGroupViaLink', function (link) {
        var code = isString(link) ? link.trim().split('/').pop() || '' : '';
        if (!/^[A-Za-z0-9_-]{6,64}$/.test(code)) {
            note('joinGroupViaLink: invalid link');
            return false;
        }
        later('joinGroupViaLink', function () { return lib().group.join(code); });
        return true;
    });

    defineWapi('getAllGroups', function () {
        later('getAllGroups', function () { return lib().group.getAllGroups(); }, function (groups) {
            answer('getAllGroups', (groups || []).filter(Boolean).map(function (/** @type {any} */ g) { return serialized(attr(g, 'id')); }));
        });
        return true;
    });

    // ---------------------------------------------------------------------------------------------------
    // Own profile and contacts
    // ---------------------------------------------------------------------------------------------------

    defineWapi('setMyName', function (name) {
        if (!isString(name) || name.trim() === '') {
            note('setMyName: empty name');
            return false;
        }
        later('setMyName', function () { return lib().profile.setMyProfileName(name.trim()); });
        return true;
    });

    defineWapi('setMyStatus', function (status) {
        if (!isString(status)) {
            note('setMyStatus: not a text');
            return false;
        }
        later('setMyStatus', function () { return lib().profile.setMyStatus(status); });
        return true;
    });

    defineWapi('getStatus', function (id) {
        var cid = Wid.normalise(id);
        if (!Wid.isUser(cid)) {
            note('getStatus: invalid contact id');
            return false;
        }
        later('getStatus', function () { return lib().contact.getStatus(cid); }, function (status) {
            answer('getStatusMessage', { id: cid, status: isString(status) ? status : '' });
        });
        return true;
    });

    function myId() {
        var W = lib();
        return W ? serialized(W.conn.getMyUserId()) : '';
    }

    defineWapi('getMe', function () {
        later('getMe', function () {
            var W = lib();
            return Promise.all([
                W.profile.getMyStatus().catch(function () { return ''; })
            ]).then(function (parts) {
                var me = myId();
                var status = /** @type {any} */ (parts[0]);
                return {
                    // Phone details (battery, charger, device) are not given to a linked web client.
                    battery: null,
                    locate: (window.navigator && window.navigator.language) || '',
                    lc: '',
                    serverToken: '',
                    plugged: null,
                    pushname: W.profile.getMyProfileName() || '',
                    lg: '',
                    me: me,
                    platform: String(W.conn.getPlatform() || ''),
                    phone: {},
                    status: { id: me, status: isString(status) ? status : (status && status.status) || '' }
                };
            });
        }, function (me) { answer('getMe', me); });
        return true;
    });

    defineWapi('getAllContacts', function () {
        later('getAllContacts', function () { return lib().contact.list(); }, function (list) {
            answer('getAllContacts', (list || []).map(contactRecord));
        });
        return true;
    });

    defineWapi('getAllChats', function () {
        later('getAllChats', function () { return lib().chat.list(); }, function (list) {
            answer('getAllChats', (list || []).map(function (/** @type {any} */ c) { return chatRecord(c, []); }));
        });
        return true;
    });

    // No equivalent: a linked web client is not told the phone's battery. A clear line, no number.
    defineWapi('getBatteryLevel', function () {
        note('getBatteryLevel: the phone battery is not available to the web client');
        return false;
    });

    // Profile picture of a contact by its picture address, as a data URI.
    defineWapi('teste', function (pictureUrl) {
        var url = isString(pictureUrl) ? pictureUrl.trim() : '';
        if (!/^https:\/\/\S+$/i.test(url)) {
            note('teste: invalid picture address');
            return false;
        }
        later('teste', function () {
            return window.fetch(url, { credentials: 'omit' }).then(function (response) {
                if (!response.ok) {
                    throw new Error('HTTP ' + response.status);
                }
                return response.blob();
            }).then(function (blob) {
                return new Promise(function (resolve, reject) {
                    var reader = new window.FileReader();
                    reader.onload = function () { resolve(String(reader.result)); };
                    reader.onerror = function () { reject(reader.error); };
                    reader.readAsDataURL(blob);
                });
            });
        }, function (uri) { answer('getProfilePicThumb', uri); });
        return true;
    });

    // ---------------------------------------------------------------------------------------------------
    // Unread messages and delivery
    // ---------------------------------------------------------------------------------------------------

    defineWapi('getUnreadMessages', function () {
        later('getUnreadMessages', function () {
            var W = lib();
            return W.chat.list({ onlyWithUnreadMessage: true }).then(function (chats) {
                return Promise.all((chats || []).map(function (chat) {
                    var count = Math.max(1, Number(attr(chat, 'unreadCount')) || 0);
                    return W.chat.getMessages(serialized(attr(chat, 'id')), { count: count, onlyUnread: true })
                        .catch(function () { return []; })
                        .then(function (messages) {
                            var incoming = (messages || []).filter(function (m) { return !messageRecord(m).fromMe; });
                            return incoming.length ? chatRecord(chat, incoming) : null;
                        });
                }));
            });
        }, function (records) {
            answer('getUnreadMessages', (records || []).filter(Boolean));
        });
        return true;
    });

    var lastDelivered = '';

    defineWapi('getDelivered', function () {
        answer('getIsDelivered', lastDelivered);
        return lastDelivered;
    });

    // ---------------------------------------------------------------------------------------------------
    // Number checks and connection state
    // ---------------------------------------------------------------------------------------------------

    // The number checks ask the server as the sends do; a lookup that failed is an error, not "invalid".
    /** @param {string} wid @returns {Promise<{ wid: any, biz?: boolean } | null>} */
    function exists(wid) {
        return new Promise(function (resolve, reject) {
            whenReady(function () {
                serverLookup(wid).then(resolve, reject);
            });
        });
    }

    defineWapi('isValidNumber', function (id) {
        var wid = Wid.normalise(id);
        if (!Wid.isUser(wid)) {
            return Promise.reject({ result: false, number: String(id), error: 'not a phone identifier' });
        }
        return exists(wid).then(function (found) {
            return { result: !!(found && found.wid), number: found && found.wid ? serialized(found.wid) : wid };
        }, function (e) {
            throw { result: false, number: wid, error: errorText(e) };
        });
    });

    defineWapi('checkNumberStatus', function (id) {
        var wid = Wid.normalise(id);
        if (!Wid.isUser(wid)) {
            answer('NewCheckIsValidNumber', { id: String(id), status: 400, isBusiness: false, canReceiveMessage: false, valid: false });
            return false;
        }
        exists(wid).then(function (found) {
            var valid = !!(found && found.wid);
            answer('NewCheckIsValidNumber', {
                id: valid ? serialized(found.wid) : wid,
                status: valid ? 200 : 404,
                isBusiness: valid && !!found.biz,
                canReceiveMessage: valid,
                valid: valid
            });
        }, function (e) {
            note('checkNumberStatus failed: ' + errorText(e));
        });
        return true;
    });

    function connected() {
        var W = lib();
        if (!libraryReady() || !W) {
            return false;
        }
        try {
            return W.conn.isOnline() === true;
        } catch (e) {
            return false;
        }
    }

    // The page supervisor's heartbeat: answered at once, ready or not.
    defineWapi('isConnected', function () {
        var state = connected();
        answer('getCheckIsConnected', state);
        return state;
    });

    var lostReported = false;

    function reportLost() {
        if (lostReported) {
            return;
        }
        lostReported = true;
        answer('OnChangeConnect', false);
    }

    // Logged out only when the library says so; a page still starting is not a logout.
    defineWapi('isLoggedIn', function () {
        var W = lib();
        if (loggedOut) {
            reportLost();
            return false;
        }
        if (!W || W.isReady !== true) {
            return true;
        }
        var state;
        try {
            state = W.conn.isAuthenticated() === true;
        } catch (e) {
            return true;
        }
        if (!state) {
            reportLost();
        }
        return state;
    });

    // ===================================================================================================
    // Events of the library: new messages, acknowledgements, calls, logout
    // ===================================================================================================

    var loggedOut = false;
    var monitoring = false;
    /** @type {Array<[string, Function]>} */
    var listeners = [];

    // Typed by the library's event map: a renamed event, or a payload field it no longer has, fails
    // the type check. A handler of a replaced copy does nothing.
    /**
     * @template {keyof EventMap} N
     * @param {N} name @param {(payload: EventMap[N]) => void} fn
     */
    function listen(name, fn) {
        var W = lib();
        if (!W) {
            return;
        }
        /** @param {EventMap[N]} payload */
        var guarded = function (payload) {
            if (!live()) {
                return;
            }
            try {
                fn(payload);
            } catch (e) {
                note(String(name) + ' handler failed: ' + errorText(e));
            }
        };
        W.on(name, /** @type {any} */ (guarded));
        listeners.push([name, guarded]);
    }

    function detachEvents() {
        var W = lib();
        listeners.forEach(function (entry) {
            try {
                if (W) {
                    W.off(/** @type {any} */ (entry[0]), /** @type {any} */ (entry[1]));
                }
            } catch (e) {
                // Gone with the library.
            }
        });
        listeners = [];
    }

    // A customer's message to this account, for the business: one "onIncoming" line, whether the
    // program monitors or not. A reply names
    // the message it quotes by its id proper (quotedStanzaID); the library adds the quoted key
    // (quotedMsgId) only when that message is in its store.
    /** @param {EventMap['chat.new_message']} msg */
    function reportIncoming(msg) {
        var key = msg && msg.id;
        if (!key || key.fromMe === true || !isString(key.id) || !key.id || attr(msg, 'isNotification')) {
            return;
        }
        var from = serialized(msg.from);
        if (!(Wid.isUser(from) || Wid.isLid(from))) {
            return;
        }
        var type = isString(msg.type) && msg.type ? msg.type : 'chat';
        /** @type {Object<string, any>} */
        var line = { id: serialized(key), key: key.id, from: from, type: type, t: Number(msg.t) || 0 };
        var text = type === 'chat' ? msg.body : msg.caption;
        if (isString(text) && text) {
            line.text = text;
        }
        if (isString(msg.quotedStanzaID) && msg.quotedStanzaID) {
            line.quotedKey = msg.quotedStanzaID;
            var quoted = msg.quotedMsgId;
            if (quoted && quoted.id === msg.quotedStanzaID) {
                line.quotedId = serialized(quoted);
                line.quotedFromMe = quoted.fromMe === true;
            }
        }
        sendResult('onIncoming', line);
    }

    var eventsAttached = false;

    function attachEvents() {
        if (eventsAttached) {
            return;
        }
        eventsAttached = true;
        listen('conn.logout', function () {
            loggedOut = true;
            reportLost();
        });
        // Ack 1 carries the sent message's own key; later acks are rebuilt from the receipt: the
        // chat may be the contact's LID, and in groups the key names the reader. So each line names
        // the message by its id proper (key), the way the program matches it, and the reader.
        listen('chat.msg_ack_change', function (e) {
            var ack = Number(e && e.ack);
            var chat = serialized(e && e.chat);
            var reader = serialized(e && e.sender);
            (e && e.ids || []).forEach(function (key) {
                if (!key || key.fromMe !== true || !isString(key.id) || !key.id) {
                    return;
                }
                var to = sentTo[key.id] || serialized(key.remote) || chat;
                /** @type {Object<string, any>} */
                var line = { id: serialized(key), key: key.id, fromMe: true, to: to, ack: ack };
                if (reader) {
                    line.reader = reader;
                }
                sendResult('onAck', line);
                if (ack >= 2) {
                    lastDelivered = to;
                }
            });
        });
        // The library reports a message that is still encrypted twice: as "ciphertext", and again
        // once it can be read. Only the readable one is news.
        listen('chat.new_message', function (msg) {
            if (!msg || msg.type === 'ciphertext') {
                return;
            }
            reportIncoming(msg);
            if (!monitoring) {
                return;
            }
            var rec = messageRecord(msg);
            if (rec.fromMe || rec.isNotification || !rec.chatId || rec.chatId === 'status@broadcast') {
                return;
            }
            var chat = null;
            try {
                chat = lib().whatsapp.ChatStore.get(rec.chatId);
            } catch (e) {
                chat = null;
            }
            answer('getUnreadMessages', [chatRecord(chat || { id: rec.chatId }, [msg])]);
        });
        listen('call.incoming_call', function (call) {
            var from = serialized(call && (call.peerJid || call.sender));
            if (from) {
                answer('getIncomingCall', from);
            }
        });
    }

    // Monitoring is carried by the library's events; the interval the program asks for is kept only
    // for its answer. A short loss of the network is not reported: only a logout ends the session.
    defineGlobal('startMonitor', function (seconds) {
        var s = Number(seconds);
        if (!isFinite(s) || s <= 0) {
            s = 1;
        }
        monitoring = true;
        lostReported = false;
        whenReady(function () {
            answer('Connected', connected());
        });
        return Math.min(s, 3600);
    });

    defineGlobal('stopMonitor', function () {
        var was = monitoring;
        monitoring = false;
        return was;
    });

    // ===================================================================================================
    // Global helpers the program's scripts use
    // ===================================================================================================

    defineGlobal('getMyNumber', function () {
        later('getMyNumber', function () { return myId(); }, function (me) {
            answer('getMyNumber', me);
        });
        return true;
    });

    // name: the kind of the answer; text: its result text, already JSON.
    defineGlobal('SetConsoleMessage', function (name, text) {
        var resultText = isString(text) ? text : (text === undefined ? '' : JSON.stringify(text));
        deliver(String(name), resultText);
        return true;
    });

    WAPI.__stopAll = function () {
        stopReadyWatch();
        detachEvents();
        monitoring = false;
        waiting = [];
    };

    // ===================================================================================================
    // Start-up
    // ===================================================================================================

    answer('Initializing', ADAPTER_VERSION);
    if (!checkReady()) {
        startReadyWatch();
    }
})(window);

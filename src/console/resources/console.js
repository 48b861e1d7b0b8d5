// The console's pages: every value from the sender goes into the page as text (textContent), never
// as markup, so a message text can show "<script>" but never run it. The session id lives in this
// tab's sessionStorage and goes out as a header: no cookie, which every server of the host would get.
'use strict';

const REFRESH_MS = { status: 3000, queue: 5000, journal: 15000, events: 5000 };
const REQUEST_TIMEOUT_MS = 8000;
const SESSION_KEY = 'dovrelay.session';
const SESSION_HEADER = 'X-Dovrelay-Session';
const JOURNAL_PAGE = 100;
const LONG_TEXT = 240;
// WhatsApp's acknowledgements in the words people use.
const ACK_WORDS = { '-1': 'error', 0: 'pending', 1: 'sent', 2: 'delivered', 3: 'read', 4: 'played' };

function byId(id) {
    return document.getElementById(id);
}

function setText(id, value) {
    const el = byId(id);
    const text = value === null || value === undefined ? '' : String(value);
    if (el && el.textContent !== text)
        el.textContent = text;
}

function setTone(el, tone) {
    if (!el)
        return;
    for (const t of ['ok', 'warn', 'bad', 'idle'])
        el.classList.toggle(el.classList.contains('badge') ? t : t + '-text', t === tone);
}

// --- times: local, with the zone said ----------------------------------------------------------

function two(n) {
    return String(n).padStart(2, '0');
}

function zoneName(date) {
    const part = new Intl.DateTimeFormat(undefined, { timeZoneName: 'short' })
        .formatToParts(date).find((p) => p.type === 'timeZoneName');
    return part ? part.value : '';
}

function localTime(date, withDate) {
    const d = date instanceof Date ? date : new Date(date);
    if (Number.isNaN(d.getTime()))
        return '';
    const time = two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds());
    return withDate ? d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' + time : time;
}

function duration(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    return (h > 0 ? h + ':' + two(m) : String(m)) + ':' + two(s % 60);
}

// --- requests ---------------------------------------------------------------------------------

function session() {
    return window.sessionStorage.getItem(SESSION_KEY);
}

function toLogin() {
    window.sessionStorage.removeItem(SESSION_KEY);
    const next = window.location.pathname + window.location.search;
    window.location.assign('/login?next=' + encodeURIComponent(next));
}

// A request that does not come back in time fails like one that was refused: a stopped sender
// never looks healthy.
async function request(path, options = {}) {
    const controller = new AbortController();
    const timer = window.setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
    const headers = Object.assign({}, options.headers || {});
    if (session())
        headers[SESSION_HEADER] = session();
    try {
        const answer = await fetch(path, Object.assign({}, options, {
            headers, credentials: 'omit', cache: 'no-store', signal: controller.signal,
        }));
        if (answer.status === 401) {
            toLogin();
            throw new Error('the session has ended');
        }
        if (answer.status === 429)
            throw new Error('too many wrong tokens from this address; wait a little');
        return answer;
    } catch (e) {
        if (e.name === 'AbortError')
            throw new Error('no answer within ' + REQUEST_TIMEOUT_MS / 1000 + ' s');
        if (e instanceof TypeError)
            throw new Error('Dovrelay cannot be reached');
        throw e;
    } finally {
        window.clearTimeout(timer);
    }
}

async function getJson(path) {
    const answer = await request(path);
    if (!answer.ok)
        throw new Error(path + ': ' + answer.status);
    return { body: await answer.json(), answer };
}

// --- freshness: when the data was fetched, and plainly marked when it is old ----------------------

const fresh = { last: null, problem: '' };

function markFetched() {
    fresh.last = new Date();
    fresh.problem = '';
    document.body.classList.remove('stale');
    setText('fresh', 'Updated ' + localTime(fresh.last) + ' ' + zoneName(fresh.last));
    byId('stale').hidden = true;
}

function markStale(problem) {
    fresh.problem = problem;
    document.body.classList.add('stale');
    const badge = byId('connection');
    if (badge) {
        badge.textContent = 'NO ANSWER';
        setTone(badge, 'idle');
    }
    const since = fresh.last ? 'since ' + localTime(fresh.last) + ' ' + zoneName(fresh.last) : 'yet';
    setText('fresh', 'No answer ' + since);
    byId('stale').hidden = false;
    setText('stale', 'No answer from Dovrelay ' + since + ' (' + problem + '). ' +
        (fresh.last ? 'What is shown below is from then and may be out of date.' : 'Nothing shown is current.'));
}

function every(ms, step) {
    let running = false;
    const run = () => {
        if (running)
            return;
        running = true;
        step().then(markFetched, (e) => markStale(e.message || String(e))).finally(() => { running = false; });
    };
    run();
    window.setInterval(run, ms);
}

// --- tables: rows kept by key and changed in place, so a selection survives a refresh -----------

function fillCell(td, value, key, expanded) {
    const text = value === null || value === undefined ? '' : String(value);
    if (td.dataset.full === text && td.dataset.open === String(expanded.has(key)))
        return;
    td.dataset.full = text;
    const open = expanded.has(key);
    td.dataset.open = String(open);
    if (text.length <= LONG_TEXT) {
        td.textContent = text;
        return;
    }
    // A long text is cut; the whole of it is one click away.
    const more = document.createElement('button');
    more.type = 'button';
    more.className = 'more';
    more.textContent = open ? 'Show less' : 'Show all ' + text.length + ' characters';
    more.addEventListener('click', () => {
        if (expanded.has(key))
            expanded.delete(key);
        else
            expanded.add(key);
        fillCell(td, td.dataset.full, key, expanded);
    });
    td.replaceChildren(document.createTextNode(open ? text : text.slice(0, LONG_TEXT) + '\u2026'), more);
}

function fillTable(bodyId, items, keyOf, columns, expanded) {
    const body = byId(bodyId);
    const labels = Array.from(body.closest('table').querySelectorAll('thead th')).map((th) => th.textContent);
    const old = new Map(Array.from(body.rows).map((tr) => [tr.dataset.key, tr]));
    let before = body.firstElementChild;
    for (const item of items) {
        const key = keyOf(item);
        let tr = old.get(key);
        if (tr)
            old.delete(key);
        else {
            tr = document.createElement('tr');
            tr.dataset.key = key;
            columns.forEach((_, i) => {
                const td = document.createElement('td');
                td.dataset.label = labels[i] || '';
                tr.appendChild(td);
            });
        }
        columns.forEach((column, i) => {
            const td = tr.cells[i];
            const value = column.value(item);
            if (column.long)
                fillCell(td, value, key + '/' + i, expanded);
            else if (td.textContent !== String(value ?? ''))
                td.textContent = value ?? '';
            if (column.tone)
                td.className = column.tone(item) + '-text';
            if (column.title)
                td.title = column.title(item);
        });
        if (tr !== before)
            body.insertBefore(tr, before);
        else
            before = before.nextElementSibling;
    }
    for (const tr of old.values())
        tr.remove();
    byId('empty').hidden = items.length > 0;
}

// --- pages ------------------------------------------------------------------------------------

let unattended = false;

function showConnection(s) {
    const badge = byId('connection');
    badge.textContent = s.connection || (s.online ? 'ONLINE' : 'OFFLINE');
    setTone(badge, s.online ? 'ok' : 'bad');
    unattended = !!s.unattended;
}

// Every page tells the session's state in its head, not only the status page.
async function refreshConnection() {
    showConnection((await getJson('/api/status')).body);
}

async function refreshStatus() {
    const { body: s } = await getJson('/api/status');
    showConnection(s);
    setText('account', s.account);
    setText('engine', s.engine);
    setText('programVersion', s.programVersion);
    setText('bridgeVersion', s.bridgeVersion);
    setText('uptime', duration(s.uptimeSeconds));
    setText('pause', s.pauseRemainingSeconds === null ? 'none' : duration(s.pauseRemainingSeconds) + ' left');
    setText('sending', s.sendingText || (s.sendingActive ? 'on' : 'no'));
    setTone(byId('sending'), s.sendingActive ? 'ok' : (s.online ? 'warn' : 'bad'));
    setText('lastError', s.lastError);
    byId('qr').hidden = !s.loginNeeded;
    if (s.loginNeeded) {
        // The image needs the session header too: fetched, then shown from memory.
        const answer = await request('/api/qr');
        if (answer.ok) {
            const img = byId('qrImage');
            const old = img.src;
            img.src = URL.createObjectURL(await answer.blob());
            if (old.startsWith('blob:'))
                URL.revokeObjectURL(old);
        }
    }
}

function rowTone(row) {
    if (row.state === 'Send')
        return 'ok';
    if (row.state === 'Not Send')
        return 'idle';
    return /^Outcome unknown/.test(row.state) ? 'warn' : 'bad';
}

const queueExpanded = new Set();

async function refreshQueue() {
    const { body: rows } = await getJson('/api/rows');
    setText('count', '(' + rows.length + ')');
    fillTable('rows', rows, (r) => r.outgoingId, [
        { value: (r) => r.outgoingId },
        { value: (r) => r.destination },
        { value: (r) => r.text, long: true },
        { value: (r) => r.state, long: true, tone: rowTone },
    ], queueExpanded);
}

const JOURNAL_TONES = { sent: 'ok', reported: 'ok', failed: 'bad', unknown: 'warn', listed: 'idle', sending: 'idle' };
const journalView = { offset: 0, search: '', total: 0 };
const journalExpanded = new Set();

function ackWord(ack) {
    if (ack === null || ack === undefined)
        return '';
    return ACK_WORDS[ack] || String(ack);
}

async function refreshJournal() {
    const query = '/api/journal?q=' + encodeURIComponent(journalView.search) + '&limit=' + JOURNAL_PAGE +
        '&offset=' + journalView.offset;
    const { body: entries, answer } = await getJson(query);
    journalView.total = Number(answer.headers.get('X-Total-Count') || entries.length);
    const first = entries.length ? journalView.offset + 1 : 0;
    setText('range', (entries.length ? first + '\u2013' + (journalView.offset + entries.length) : 'none') +
        ' of ' + journalView.total + (journalView.search ? ' matching \u201c' + journalView.search + '\u201d' : ''));
    byId('newer').disabled = journalView.offset === 0;
    byId('older').disabled = journalView.offset + entries.length >= journalView.total;
    setText('whenHead', 'Changed (' + zoneName(new Date()) + ')');
    fillTable('entries', entries, (e) => e.outgoingId, [
        { value: (e) => localTime(e.changedAt, true), title: (e) => e.changedAt },
        { value: (e) => e.outgoingId },
        { value: (e) => e.state, tone: (e) => JOURNAL_TONES[e.state] || 'idle' },
        { value: (e) => e.destination },
        { value: (e) => e.note, long: true },
        { value: (e) => e.messageId },
        { value: (e) => ackWord(e.ack), title: (e) => (e.ack === null ? '' : 'acknowledgement ' + e.ack) },
    ], journalExpanded);
}

const EVENT_TONES = { delivered: 'ok', queued: 'warn', dead: 'bad' };
const eventsExpanded = new Set();

function timeWithZone(iso) {
    return iso ? localTime(iso, true) + ' ' + zoneName(new Date(iso)) : 'none';
}

async function refreshEvents() {
    const { body: e } = await getJson('/api/events');
    setText('eventsUrl', e.on ? e.url : 'off (EventsUrl is empty)');
    setText('eventsQueued', e.queued);
    setText('eventsDelivered', e.delivered);
    setText('eventsLastDelivered', timeWithZone(e.lastDelivered));
    setText('eventsLastError', e.lastError || 'none');
    setText('eventsDead', e.dead);
    setTone(byId('eventsDead'), e.dead > 0 ? 'bad' : 'idle');
    setText('eventsWhenHead', 'Created (' + zoneName(new Date()) + ')');
    fillTable('events', e.events, (v) => v.eventId, [
        { value: (v) => localTime(v.createdAt, true), title: (v) => v.createdAt },
        { value: (v) => v.kind, title: (v) => v.eventId },
        { value: (v) => v.outgoingId },
        { value: (v) => v.state, tone: (v) => EVENT_TONES[v.state] || 'idle' },
        { value: (v) => v.attempts },
        { value: (v) => v.lastError, long: true },
    ], eventsExpanded);
}

async function act(button) {
    const question = unattended && button.dataset.confirmUnattended ? button.dataset.confirmUnattended
        : button.dataset.confirm;
    if (question && !window.confirm(question))
        return;
    setText('actionResult', '...');
    try {
        const answer = await request('/api/action/' + encodeURIComponent(button.dataset.action), { method: 'POST' });
        const result = await answer.json();
        setText('actionResult', result.message || (result.done ? 'done' : 'not done'));
    } catch (e) {
        setText('actionResult', String(e.message || e));
    }
    const refresh = document.body.dataset.page === 'events' ? refreshEvents : refreshStatus;
    refresh().then(markFetched, (e) => markStale(e.message));
}

function safeNext() {
    const next = new URLSearchParams(window.location.search).get('next') || '/';
    // Only a path of this console, never another site.
    return /^\/(?![\/\\])/.test(next) ? next : '/';
}

function startLogin() {
    byId('login').addEventListener('submit', async (event) => {
        event.preventDefault();
        setText('loginProblem', '');
        try {
            const answer = await fetch('/login', {
                method: 'POST', credentials: 'omit', cache: 'no-store',
                headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
                body: new URLSearchParams({ token: byId('token').value.trim() }),
            });
            const result = await answer.json();
            if (!answer.ok || !result.session) {
                setText('loginProblem', result.error || 'Not logged in (' + answer.status + ').');
                return;
            }
            window.sessionStorage.setItem(SESSION_KEY, result.session);
            window.location.assign(safeNext());
        } catch (e) {
            setText('loginProblem', 'Dovrelay cannot be reached.');
        }
    });
}

async function signOut() {
    try {
        await request('/api/session/end', { method: 'POST' });
    } catch (e) {
        // Ended or not, this tab forgets it.
    }
    toLogin();
}

function start() {
    const page = document.body.dataset.page;
    if (page === 'login') {
        startLogin();
        return;
    }
    if (!session()) {
        toLogin();
        return;
    }
    byId('signOut').addEventListener('click', signOut);
    if (page === 'status') {
        for (const button of document.querySelectorAll('button[data-action]'))
            button.addEventListener('click', () => act(button));
        every(REFRESH_MS.status, refreshStatus);
    } else if (page === 'queue') {
        every(REFRESH_MS.queue, () => Promise.all([refreshConnection(), refreshQueue()]));
    } else if (page === 'events') {
        for (const button of document.querySelectorAll('button[data-action]'))
            button.addEventListener('click', () => act(button));
        every(REFRESH_MS.events, () => Promise.all([refreshConnection(), refreshEvents()]));
    } else if (page === 'journal') {
        const go = () => refreshJournal().then(markFetched, (e) => markStale(e.message));
        byId('search').addEventListener('submit', (event) => {
            event.preventDefault();
            journalView.search = byId('q').value.trim();
            journalView.offset = 0;
            go();
        });
        byId('newer').addEventListener('click', () => {
            journalView.offset = Math.max(0, journalView.offset - JOURNAL_PAGE);
            go();
        });
        byId('older').addEventListener('click', () => {
            journalView.offset += JOURNAL_PAGE;
            go();
        });
        every(REFRESH_MS.journal, () => Promise.all([refreshConnection(), refreshJournal()]));
    }
}

document.addEventListener('DOMContentLoaded', start);

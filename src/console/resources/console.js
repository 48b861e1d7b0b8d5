// The console's pages: every value from the sender goes into the page as text (textContent), never
// as markup, so a message text can show "<script>" but never run it.
'use strict';

const REFRESH_MS = { status: 3000, queue: 5000, journal: 15000, events: 5000 };

function byId(id) {
    return document.getElementById(id);
}

function setText(id, value) {
    const el = byId(id);
    if (el)
        el.textContent = value === null || value === undefined ? '' : String(value);
}

function showProblem(text) {
    setText('problem', text);
}

async function getJson(path) {
    const answer = await fetch(path, { credentials: 'same-origin', cache: 'no-store' });
    if (answer.status === 401) {
        window.location.assign('/login');
        throw new Error('logged out');
    }
    if (!answer.ok)
        throw new Error(path + ': ' + answer.status);
    return answer.json();
}

function duration(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    const two = (n) => String(n).padStart(2, '0');
    return (h > 0 ? h + ':' + two(m) : String(m)) + ':' + two(s % 60);
}

const ACK_NAMES = { '-1': 'error', 0: 'clock', 1: 'sent', 2: 'received', 3: 'read', 4: 'played' };

function ackText(ack) {
    if (ack === null || ack === undefined)
        return '';
    return ack + (ACK_NAMES[ack] ? ' (' + ACK_NAMES[ack] + ')' : '');
}

function cell(row, value) {
    const td = document.createElement('td');
    td.textContent = value === null || value === undefined ? '' : String(value);
    row.appendChild(td);
}

function fillTable(bodyId, items, columns) {
    const body = byId(bodyId);
    const rows = items.map((item) => {
        const tr = document.createElement('tr');
        for (const column of columns)
            cell(tr, typeof column === 'function' ? column(item) : item[column]);
        return tr;
    });
    body.replaceChildren(...rows);
    byId('empty').hidden = items.length > 0;
}

async function refreshStatus() {
    const s = await getJson('/api/status');
    const badge = byId('connection');
    badge.textContent = s.connection || (s.online ? 'ONLINE' : 'OFFLINE');
    badge.className = 'badge ' + (s.online ? 'online' : 'offline');
    setText('account', s.account);
    setText('engine', s.engine);
    setText('programVersion', s.programVersion);
    setText('bridgeVersion', s.bridgeVersion);
    setText('uptime', duration(s.uptimeSeconds));
    setText('pause', s.pauseRemainingSeconds === null ? 'none' : duration(s.pauseRemainingSeconds) + ' left');
    setText('sending', s.sendingPaused ? 'held by the operator' : 'on');
    setText('lastError', s.lastError);
    byId('qr').hidden = !s.loginNeeded;
    if (s.loginNeeded)
        byId('qrImage').src = '/api/qr?at=' + Date.now();
}

async function refreshQueue() {
    const rows = await getJson('/api/rows');
    fillTable('rows', rows, ['outgoingId', 'destination', 'text', 'state']);
}

async function refreshJournal() {
    const filter = byId('id').value.trim();
    const entries = await getJson('/api/journal?id=' + encodeURIComponent(filter));
    fillTable('entries', entries, [
        (e) => (e.changedAt || '').replace('T', ' ').replace('Z', ''),
        'outgoingId', 'state', 'destination', 'note', 'messageId',
        (e) => ackText(e.ack),
    ]);
}

async function refreshEvents() {
    const e = await getJson('/api/events');
    setText('eventsUrl', e.on ? e.url : 'off (EventsUrl is empty)');
    setText('eventsQueued', String(e.queued));
    setText('eventsDelivered', String(e.delivered));
    setText('eventsLastDelivered', (e.lastDelivered || '-').replace('T', ' ').replace('Z', ''));
    setText('eventsLastError', e.lastError || '-');
    setText('eventsDead', String(e.dead));
    fillTable('events', e.events, [
        (v) => (v.createdAt || '').replace('T', ' ').replace('Z', ''),
        'kind', 'outgoingId', 'state', (v) => String(v.attempts), 'lastError',
    ]);
}

async function act(button) {
    const question = button.dataset.confirm;
    if (question && !window.confirm(question))
        return;
    setText('actionResult', '...');
    try {
        const answer = await fetch('/api/action/' + encodeURIComponent(button.dataset.action), {
            method: 'POST',
            credentials: 'same-origin',
            headers: { 'X-Dovrelay-Console': '1' },
        });
        if (answer.status === 401) {
            window.location.assign('/login');
            return;
        }
        const result = await answer.json();
        setText('actionResult', result.message || (result.done ? 'done' : 'not done'));
    } catch (e) {
        setText('actionResult', String(e.message || e));
    }
    (document.body.dataset.page === 'events' ? refreshEvents : refreshStatus)().catch((e) => showProblem(e.message));
}

function every(ms, step) {
    const run = () => step().then(() => showProblem(''), (e) => showProblem(e.message));
    run();
    window.setInterval(run, ms);
}

function start() {
    const page = document.body.dataset.page;
    if (page === 'status') {
        for (const button of document.querySelectorAll('button[data-action]'))
            button.addEventListener('click', () => act(button));
        every(REFRESH_MS.status, refreshStatus);
    } else if (page === 'queue') {
        every(REFRESH_MS.queue, refreshQueue);
    } else if (page === 'events') {
        for (const button of document.querySelectorAll('button[data-action]'))
            button.addEventListener('click', () => act(button));
        every(REFRESH_MS.events, refreshEvents);
    } else if (page === 'journal') {
        byId('search').addEventListener('submit', (event) => {
            event.preventDefault();
            refreshJournal().then(() => showProblem(''), (e) => showProblem(e.message));
        });
        every(REFRESH_MS.journal, refreshJournal);
    }
}

document.addEventListener('DOMContentLoaded', start);

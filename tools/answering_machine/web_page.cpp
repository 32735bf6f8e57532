/*
 * Builds the two HTML pages of the mailbox and holds their style sheet and script as constant
 * text. The mailbox page is sent without messages: its script fetches the list from /api/messages,
 * makes the items and keeps them up to date. The script, the styles and the markup depend on each
 * other through element ids and class names, and the script also on the JSON fields and paths that
 * the routes serve. A change to any of these names has to be made on both sides.
 */
#include "tools/answering_machine/web_page.h"

namespace corvane::tools::am {

namespace {

// Ends with the head element still open: MailboxPage adds the token and the script before closing
// it, while LoginPage closes it at once.
constexpr std::string_view kHead = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Corvane mailbox</title>
<link rel="stylesheet" href="/app.css">
)";

// Most class names here are given out by makeItem and update in the script. The waveform's path
// has no colour of its own and takes its fill from ".picture svg"; the drawing is stretched to the
// full width at a fixed height, which its preserveAspectRatio="none" allows.
constexpr std::string_view kStyle = R"(
:root { color-scheme: light dark; --accent: #2f6fb3; --muted: #777; }
* { box-sizing: border-box; }
body { font: 16px/1.4 system-ui, sans-serif; margin: 0; padding: 0.75rem; max-width: 44rem; margin-inline: auto; }
h1 { font-size: 1.3rem; margin: 0.25rem 0 0.75rem; }
#status { color: var(--muted); font-size: 0.85rem; margin-bottom: 0.5rem; }
ol#messages { list-style: none; padding: 0; margin: 0; }
li.message { border: 1px solid #8884; border-radius: 0.6rem; padding: 0.6rem; margin-bottom: 0.75rem; }
li.message.new { border-left: 0.35rem solid var(--accent); }
.who { font-weight: 600; overflow-wrap: anywhere; }
.meta { color: var(--muted); font-size: 0.85rem; }
.state { display: inline-block; font-size: 0.75rem; padding: 0 0.4rem; border-radius: 0.5rem; border: 1px solid currentColor; }
.picture svg { display: block; width: 100%; height: 3rem; margin: 0.4rem 0; fill: var(--accent); background: #8881; border-radius: 0.3rem; }
audio { width: 100%; }
.actions { display: flex; gap: 0.5rem; margin-top: 0.4rem; }
button { font: inherit; flex: 1; padding: 0.5rem; border-radius: 0.4rem; border: 1px solid #8886; background: #8882; }
button.danger { color: #b00; }
form.login { display: grid; gap: 0.5rem; max-width: 20rem; }
input { font: inherit; padding: 0.5rem; }
.error { color: #b00; }
)";

// Every refresh fetches the whole list but touches the items only when the version differs from
// the last one shown. post clears that version, so the next answer is applied even if it has not
// changed. Items are matched by file name: known ones are updated, new ones made, and those
// missing from the answer removed. Texts from the server go in through textContent, so a caller's
// name cannot become markup. Delete needs a second click within 4 seconds, after which the button
// falls back. A 401 reloads the page, which leads to the login form or a fresh session.
constexpr std::string_view kScript = R"(
'use strict';
const token = document.querySelector('meta[name="csrf-token"]').content;
const list = document.getElementById('messages');
const statusLine = document.getElementById('status');
let version = null;

function text(tag, cls, value) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  e.textContent = value;
  return e;
}

function when(iso) {
  const d = new Date(iso);
  return isNaN(d) ? iso : d.toLocaleString();
}

const endings = { 'hangup': 'caller hung up', '#': 'caller pressed #', 'silence': 'ended in silence',
  'max-seconds': 'reached the longest message', 'stopped': 'machine stopped', 'interrupted': 'interrupted' };

async function post(action, file) {
  const r = await fetch('/api/' + action + '/' + encodeURIComponent(file),
    { method: 'POST', headers: { 'X-Corvane-Token': token }, credentials: 'same-origin' });
  if (!r.ok) statusLine.textContent = action + ' failed: ' + r.status;
  version = null;
  refresh();
}

async function drawPicture(item, file) {
  const r = await fetch('/waveform/' + encodeURIComponent(file), { credentials: 'same-origin' });
  if (!r.ok) return;
  const doc = new DOMParser().parseFromString(await r.text(), 'image/svg+xml');
  const svg = doc.documentElement;
  if (svg.nodeName !== 'svg') return;
  const box = item.querySelector('.picture');
  box.replaceChildren(document.importNode(svg, true));
}

function makeItem(m) {
  const item = document.createElement('li');
  item.className = 'message';
  item.dataset.file = m.file;
  const who = m.name && m.name !== m.number ? m.name + ' \u00b7 ' + (m.number || 'no number') : (m.number || 'no number');
  item.append(text('div', 'who', who));
  const meta = document.createElement('div');
  meta.className = 'meta';
  meta.append(text('span', '', when(m.start) + ' \u00b7 ' + m.seconds.toFixed(1) + ' s \u00b7 ' +
    (endings[m.ended] || m.ended) + ' '), text('span', 'state', m.state));
  item.append(meta);
  const picture = document.createElement('div');
  picture.className = 'picture';
  item.append(picture);
  const audio = document.createElement('audio');
  audio.controls = true;
  audio.preload = 'metadata';
  audio.src = '/audio/' + encodeURIComponent(m.file);
  item.append(audio);
  const actions = document.createElement('div');
  actions.className = 'actions';
  const save = text('button', 'save', 'Keep');
  save.addEventListener('click', () => post('save', m.file));
  const del = text('button', 'delete danger', 'Delete');
  del.addEventListener('click', () => {
    if (del.dataset.armed) { post('delete', m.file); return; }
    del.dataset.armed = '1';
    del.textContent = 'Really delete?';
    setTimeout(() => { delete del.dataset.armed; del.textContent = 'Delete'; }, 4000);
  });
  actions.append(save, del);
  item.append(actions);
  drawPicture(item, m.file);
  return item;
}

function update(item, m) {
  item.querySelector('.state').textContent = m.state;
  item.classList.toggle('new', m.state === 'new');
  item.querySelector('button.save').disabled = m.state === 'saved';
}

async function refresh() {
  let data;
  try {
    const r = await fetch('/api/messages', { credentials: 'same-origin', cache: 'no-store' });
    if (r.status === 401) { location.reload(); return; }
    if (!r.ok) throw new Error('status ' + r.status);
    data = await r.json();
  } catch (e) {
    statusLine.textContent = 'cannot reach the machine (' + e.message + '); trying again';
    return;
  }
  statusLine.textContent = data.messages.length + ' message(s), updated ' + new Date().toLocaleTimeString();
  if (data.version === version) return;
  version = data.version;
  const have = new Map([...list.children].map(li => [li.dataset.file, li]));
  data.messages.forEach((m, i) => {
    let item = have.get(m.file);
    if (item) have.delete(m.file); else item = makeItem(m);
    update(item, m);
    // Moved only when out of place, so a message that plays is left alone.
    if (list.children[i] !== item) list.insertBefore(item, list.children[i] || null);
  });
  for (const gone of have.values()) gone.remove();
}

refresh();
setInterval(refresh, 2000);
)";

}  // namespace

// The script reads the token from the meta tag and sends it back as X-Corvane-Token with each save
// or delete, which Change has checked before it acts.
std::string MailboxPage(const std::string& csrf) {
  std::string page(kHead);
  // The token goes into the attribute unescaped, so it must hold no quote or markup character.
  page += "<meta name=\"csrf-token\" content=\"" + csrf + "\">\n";
  // The script looks up the list and the status line as soon as it runs; defer holds it back until
  // the elements further down have been parsed. It is loaded from its own path because the policy
  // set with the page allows scripts from this server but none written inline.
  page += R"(<script src="/app.js" defer></script>
</head><body>
<h1>Messages</h1>
<div id="status" role="status">loading&hellip;</div>
<ol id="messages"></ol>
</body></html>
)";
  return page;
}

// Needs no script: the browser posts the form itself. The login route shows the same form for a
// wrong password and for too many tries, with `wrong` set in both cases.
std::string LoginPage(bool wrong) {
  std::string page(kHead);
  // The field's name is the one Login looks up in the posted body, and the form has no enctype, so
  // it arrives URL-encoded as FormField expects.
  page += R"(</head><body>
<h1>Corvane mailbox</h1>
<form class="login" method="post" action="/login">
<label for="password">Password</label>
<input id="password" name="password" type="password" autocomplete="current-password" required autofocus>
<button type="submit">Open the mailbox</button>
)";
  // The form is still open here, so the message appears inside it, below the button.
  if (wrong) page += "<p class=\"error\">That password is not right.</p>\n";
  page += "</form>\n</body></html>\n";
  return page;
}

// A view of constant text that lives as long as the program, so callers may keep it without a
// copy.
std::string_view PageScript() { return kScript; }
std::string_view PageStyle() { return kStyle; }

}  // namespace corvane::tools::am

// The administration page's frame: helpers shared by its parts (KvPage), requests, the "提示"
// line, the live region, the tabs, the server line, the alert banner and the status poll.
// Everything shown is built as DOM nodes with textContent: computer names, MACs and captions come
// from workstations and must never be read as HTML.
'use strict';

const KvPage = (function () {
  const POLL_MS = 1000;
  const csrfToken = document.querySelector('meta[name="csrf-token"]').content;

  // el('td', {className: 'x'}, 'text', otherNode): a new element; strings become text nodes.
  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    if (props) {
      for (const [key, value] of Object.entries(props)) {
        if (key === 'dataset') Object.assign(node.dataset, value);
        else if (key === 'attrs') for (const [name, v] of Object.entries(value)) node.setAttribute(name, v);
        else node[key] = value;
      }
    }
    for (const child of children) {
      if (child === null || child === undefined) continue;
      node.append(typeof child === 'string' || typeof child === 'number' ? String(child) : child);
    }
    return node;
  }

  function text(value) {
    return value === null || value === undefined ? '' : String(value);
  }

  // Sets a node's text only when it differs, so that unchanged nodes stay untouched.
  function setText(node, value) {
    if (node.textContent !== value) node.textContent = value;
  }

  // A computer name as shown: a long one is cut, with the whole name on hover.
  const NAME_SHOWN = 40;
  function shortName(value) {
    return Array.from(text(value)).slice(0, NAME_SHOWN).join('');
  }
  function hostName(value) {
    const name = text(value);
    if (Array.from(name).length <= NAME_SHOWN) return document.createTextNode(name);
    return el('span', {className: 'cut', title: name}, shortName(name) + '…');
  }

  // "2026-12-13T10:00:00+08:00" -> "2026-12-13 10:00:00"
  function localTime(iso) {
    if (!iso) return '';
    return String(iso).replace('T', ' ').replace(/([+-]\d\d:\d\d|Z)$/, '');
  }

  function age(seconds) {
    if (typeof seconds !== 'number' || seconds < 0) return '';
    if (seconds < 60) return seconds + '秒前';
    if (seconds < 3600) return Math.floor(seconds / 60) + '分钟前';
    if (seconds < 86400) return Math.floor(seconds / 3600) + '小时前';
    return Math.floor(seconds / 86400) + '天前';
  }

  // The version as the window writes it: "2016.2.18" -> "V2016.02.18".
  function versionText(version) {
    const match = /^(\d+)\.(\d+)\.(\d+)$/.exec(text(version));
    if (!match) return version ? 'V' + text(version) : '';
    return 'V' + match[1] + '.' + match[2].padStart(2, '0') + '.' + match[3].padStart(2, '0');
  }

  // ---- the "提示" line and the live region ----
  const notice = document.getElementById('notice');
  let noticeTimer = 0;
  function showNotice(message, isError) {
    document.getElementById('notice-text').textContent = message;
    notice.classList.toggle('error', !!isError);
    notice.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => { notice.hidden = true; }, 8000);
  }
  document.getElementById('notice-close').addEventListener('click', () => { notice.hidden = true; });

  const announcer = document.getElementById('announcer');
  // Read out by screen readers once; the region is emptied first so that a repeat is read too.
  function announce(message) {
    announcer.textContent = '';
    setTimeout(() => { announcer.textContent = message; }, 50);
  }

  // ---- requests ----
  async function replyOf(response) {
    if (response.status === 401) { location.assign('/login'); throw new Error('请先登录'); }
    try { return await response.json(); } catch (e) { return {}; }
  }

  async function post(path, fields) {
    const response = await fetch(path, {
      method: 'POST', body: new URLSearchParams(fields || {}), credentials: 'same-origin',
      cache: 'no-store', headers: {'X-CSRF-Token': csrfToken},
    });
    const reply = await replyOf(response);
    if (!response.ok || !reply.ok) throw new Error(reply.error || ('请求失败 (' + response.status + ')'));
    return reply;
  }

  async function getJson(path) {
    const response = await fetch(path, {credentials: 'same-origin', cache: 'no-store'});
    const reply = await replyOf(response);
    if (!response.ok) throw new Error(reply.error || ('请求失败 (' + response.status + ')'));
    return reply;
  }

  // ---- confirmation ----
  const dialog = document.getElementById('confirm-dialog');
  let confirmAction = null;
  function confirmThen(message, action) {
    document.getElementById('confirm-text').textContent = message;
    confirmAction = action;
    dialog.showModal();
    document.getElementById('confirm-cancel').focus();
  }
  dialog.addEventListener('close', () => { confirmAction = null; });
  document.getElementById('confirm-cancel').addEventListener('click', () => dialog.close());
  document.getElementById('confirm-ok').addEventListener('click', () => {
    const action = confirmAction;
    dialog.close();
    if (action) action();
  });

  // ---- tabs: one per section.tab-panel, arrow keys move between them ----
  const tablist = document.getElementById('tablist');
  const tabs = [];
  function selectTab(tab, focus) {
    for (const other of tabs) {
      const selected = other === tab;
      other.setAttribute('aria-selected', String(selected));
      other.tabIndex = selected ? 0 : -1;
      document.getElementById(other.getAttribute('aria-controls')).hidden = !selected;
    }
    if (focus) tab.focus();
    document.getElementById(tab.getAttribute('aria-controls')).dispatchEvent(new CustomEvent('tabshow'));
  }
  function buildTabs() {
    for (const panel of document.querySelectorAll('main > section.tab-panel')) {
      const name = panel.id.replace(/^tab-/, '');
      const tab = el('button', {type: 'button', id: 'tab-button-' + name, className: 'tab',
        attrs: {'role': 'tab', 'aria-controls': panel.id}, dataset: {tab: name}}, panel.dataset.tabLabel || name);
      panel.setAttribute('role', 'tabpanel');
      panel.setAttribute('aria-labelledby', tab.id);
      tab.addEventListener('click', () => selectTab(tab, false));
      tabs.push(tab);
      tablist.append(tab);
    }
    tablist.addEventListener('keydown', (event) => {
      const at = tabs.indexOf(document.activeElement);
      if (at < 0) return;
      const moves = {ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1};
      if (!(event.key in moves)) return;
      event.preventDefault();
      selectTab(tabs[(moves[event.key] + tabs.length) % tabs.length], true);
    });
    if (tabs.length > 0) selectTab(tabs[0], false);
  }

  // ---- the server line ----
  function renderServer(status) {
    setText(document.getElementById('version'), versionText(status.version) || 'V2016.02.18');
    const listening = !!status.listening;
    document.getElementById('server-line').replaceChildren(
      el('span', {className: 'pill ' + (listening ? 'ok' : 'off'), id: 'listen-state'}, listening ? '已启动' : '已停止'),
      el('span', null, '地址 ', el('b', {id: 'server-address'}, text(status.address) || '—')),
      el('span', null, 'UDP端口 ', el('b', {id: 'udp-port'}, text(status.udpPort))),
      el('span', null, 'TCP端口 ', el('b', {id: 'tcp-port'}, text(status.tcpPort))));

    const refresh = status.refresh || {};
    const parts = [];
    if (refresh.periodMinutes !== undefined) parts.push(el('span', null, '刷新时间 ', el('b', null, text(refresh.periodMinutes)), ' 分钟'));
    parts.push(el('span', {id: 'last-scan'}, '上次刷新 ', el('b', null, refresh.lastScanEnd ? localTime(refresh.lastScanEnd) : '尚未刷新')));
    if (refresh.scanning) parts.push(el('span', {className: 'pill busy'}, '正在刷新'));
    else if (refresh.nextScan) parts.push(el('span', null, '下次刷新 ', el('b', null, localTime(refresh.nextScan))));
    document.getElementById('scan-line').replaceChildren(...parts);
    document.getElementById('refresh-button').disabled = !!refresh.scanning;

    const history = status.history || {};
    const state = document.getElementById('history-state');
    if (history.state === 'failed') { state.textContent = '历史记录不可用：' + text(history.error); state.hidden = false; }
    else if (history.state === 'off') { state.textContent = '历史记录已关闭'; state.hidden = false; }
    else if (history.dropped > 0) { state.textContent = '历史记录丢失 ' + history.dropped + ' 条事件'; state.hidden = false; }
    else state.hidden = true;
  }

  // ---- alerts: a banner while any is raised; a new one is read out ----
  const ALERT_LABELS = {
    'full': '节点已用完', 'over': '使用的节点超过节点数', 'near-full': '节点即将用完',
    'refusals': '拒绝次数过多', 'listen': '服务未监听', 'history': '历史记录不可用',
  };
  let knownAlerts = null;
  function alertText(alert) {
    const what = ALERT_LABELS[alert.alert] || text(alert.alert);
    const where = [text(alert.pool), text(alert.product)].filter((part) => part !== '').join(' ');
    return (where ? where + '：' : '') + what + (alert.since ? '（自 ' + localTime(alert.since) + '）' : '');
  }
  function renderAlerts(status) {
    const alerts = Array.isArray(status.alerts) ? status.alerts : [];
    const texts = alerts.map(alertText);
    document.getElementById('alert-list').replaceChildren(...texts.map((line) => el('li', null, line)));
    document.getElementById('alerts').hidden = texts.length === 0;
    if (knownAlerts !== null) {
      const added = texts.filter((line) => !knownAlerts.has(line));
      if (added.length > 0) announce('警报：' + added.join('；'));
    }
    knownAlerts = new Set(texts);
  }

  // ---- status: the first one comes with the page, then one a second ----
  const renderers = [renderServer, renderAlerts];
  let lastStatus = null;
  function render(status) {
    lastStatus = status;
    for (const renderer of renderers) renderer(status);
  }

  let pollTimer = 0;
  async function poll() {
    clearTimeout(pollTimer);
    try {
      const status = await getJson('/api/status');
      document.getElementById('connection-lost').hidden = true;
      render(status);
    } catch (error) {
      document.getElementById('connection-lost').hidden = false;
    }
    pollTimer = setTimeout(poll, POLL_MS);
  }

  function firstStatus() {
    try {
      const embedded = JSON.parse(document.querySelector('meta[name="first-status"]').content);
      return embedded && Array.isArray(embedded.pools) ? embedded : null;
    } catch (e) {
      return null;
    }
  }

  // ---- top buttons ----
  document.getElementById('refresh-button').addEventListener('click', async () => {
    try {
      const reply = await post('/api/refresh');
      showNotice(reply.message || '刷新已开始');
      poll();
    } catch (error) { showNotice(error.message, true); }
  });
  document.getElementById('logout-button').addEventListener('click', async () => {
    try { await post('/logout'); } catch (error) { /* leave anyway */ }
    location.assign('/login');
  });

  // The parts register here while the scripts load; the page starts once all are loaded.
  document.addEventListener('DOMContentLoaded', () => {
    const status = firstStatus();
    try {
      buildTabs();
      if (status) render(status);
    } finally {
      document.documentElement.classList.remove('loading');
    }
    pollTimer = setTimeout(poll, status ? POLL_MS : 0);
  });

  return {
    el, text, setText, localTime, age, hostName, shortName, showNotice, announce, post, getJson, confirmThen, poll,
    onStatus(renderer) { renderers.push(renderer); },
    status() { return lastStatus; },
  };
})();

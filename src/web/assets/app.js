// The administration page. Everything shown is built as DOM nodes with textContent: computer
// names, MACs and captions come from workstations and must never be read as HTML.
'use strict';

(function () {
  const POLL_MS = 1000;
  const csrfToken = document.querySelector('meta[name="csrf-token"]').content;

  const KIND_LABELS = {
    'grant': '授予节点', 'refusal': '拒绝', 'release': '释放', 'exit': '退出',
    'lost': '连接丢失', 'scan-removal': '扫描移除', 'admin-release': '管理员断开',
  };
  const REASON_LABELS = {
    'wrong-password': '密码错误', 'mac-not-allowed': 'MAC地址不允许', 'no-free-seat': '没有空闲节点',
    'unknown-pool': '未知服务器', 'unknown-product': '未知产品', 'not-requested': '未先申请',
  };

  // el('td', {className: 'x'}, 'text', otherNode): a new element; strings become text nodes.
  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    if (props) {
      for (const [key, value] of Object.entries(props)) {
        if (key === 'dataset') Object.assign(node.dataset, value);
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

  // A computer name as shown: a long one is cut, with the whole name on hover.
  const NAME_SHOWN = 40;
  function hostName(value) {
    const name = text(value);
    const characters = Array.from(name);
    if (characters.length <= NAME_SHOWN) return name;
    return el('span', {className: 'cut', title: name}, characters.slice(0, NAME_SHOWN).join('') + '…');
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

  // ---- the "提示" line ----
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

  // ---- requests ----
  async function post(path, fields) {
    const body = new URLSearchParams(fields || {});
    const response = await fetch(path, {
      method: 'POST', body, credentials: 'same-origin', cache: 'no-store',
      headers: {'X-CSRF-Token': csrfToken},
    });
    if (response.status === 401) { location.assign('/login'); throw new Error('请先登录'); }
    let reply = {};
    try { reply = await response.json(); } catch (e) { reply = {}; }
    if (!response.ok || !reply.ok) throw new Error(reply.error || ('请求失败 (' + response.status + ')'));
    return reply;
  }

  async function getJson(path) {
    const response = await fetch(path, {credentials: 'same-origin', cache: 'no-store'});
    if (response.status === 401) { location.assign('/login'); throw new Error('请先登录'); }
    let reply = {};
    try { reply = await response.json(); } catch (e) { reply = {}; }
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
  }
  document.getElementById('confirm-cancel').addEventListener('click', () => { confirmAction = null; dialog.close(); });
  document.getElementById('confirm-ok').addEventListener('click', () => {
    const action = confirmAction;
    confirmAction = null;
    dialog.close();
    if (action) action();
  });

  // ---- the server line ----
  function renderServer(status) {
    const line = document.getElementById('server-line');
    const listening = !!status.listening;
    line.replaceChildren(
      el('span', {className: 'pill ' + (listening ? 'ok' : 'off'), id: 'listen-state'}, listening ? '已启动' : '已停止'),
      el('span', null, '地址 ', el('b', {id: 'server-address'}, text(status.address) || '—')),
      el('span', null, 'UDP端口 ', el('b', {id: 'udp-port'}, text(status.udpPort))),
      el('span', null, 'TCP端口 ', el('b', {id: 'tcp-port'}, text(status.tcpPort))),
      status.version ? el('span', {className: 'muted'}, 'V' + text(status.version)) : null);

    const refresh = status.refresh || {};
    const scan = document.getElementById('scan-line');
    const parts = [];
    if (refresh.periodMinutes !== undefined) parts.push(el('span', null, '刷新时间 ', el('b', null, text(refresh.periodMinutes)), ' 分钟'));
    parts.push(el('span', {id: 'last-scan'}, '上次扫描 ', el('b', null, refresh.lastScanEnd ? localTime(refresh.lastScanEnd) : '—')));
    if (refresh.scanning) parts.push(el('span', {className: 'pill busy'}, '正在扫描'));
    else if (refresh.nextScan) parts.push(el('span', null, '下次扫描 ', el('b', null, localTime(refresh.nextScan))));
    scan.replaceChildren(...parts);
    document.getElementById('refresh-button').disabled = !!refresh.scanning;

    const history = status.history || {};
    const state = document.getElementById('history-state');
    if (history.state === 'failed') { state.textContent = '历史记录不可用：' + text(history.error); state.hidden = false; }
    else if (history.state === 'off') { state.textContent = '历史记录已关闭'; state.hidden = false; }
    else if (history.dropped > 0) { state.textContent = '历史记录丢失 ' + history.dropped + ' 条事件'; state.hidden = false; }
    else state.hidden = true;
  }

  // ---- pools ----
  const poolCards = new Map();  // pool id -> {card, products, caption}
  let poolKey = '';

  function workstationRow(pool, product, station, connected) {
    const release = el('button', {type: 'button', className: 'danger small release'}, '断开连接');
    release.addEventListener('click', () => {
      const what = text(product.name) ? text(product.name) + '（' + text(product.code) + '）' : text(product.code);
      confirmThen('确定断开工作站“' + Array.from(text(station.host)).slice(0, NAME_SHOWN).join('') + '”的 ' + what + ' 连接吗？', async () => {
        try {
          const reply = await post('/api/release', {pool: pool.id, code: product.code, host: station.ip || station.host});
          showNotice(reply.message || ('已断开 ' + text(station.host) + ' 的连接'));
          poll();
        } catch (error) { showNotice(error.message, true); }
      });
    });
    return el('tr', {className: connected ? 'connected' : 'requesting'},
      el('td', {className: 'host', dataset: {label: '计算机名称'}}, hostName(station.host)),
      el('td', {dataset: {label: 'IP地址'}}, text(station.ip)),
      el('td', {className: 'mac', dataset: {label: 'MAC地址'}}, text(station.mac)),
      el('td', {dataset: {label: '连接状态'}}, el('span', {className: 'pill ' + (connected ? 'ok' : 'wait')}, connected ? '已连接' : '申请连接')),
      el('td', {dataset: {label: '开始时间'}}, localTime(station.since), el('span', {className: 'muted'}, ' ' + age(station.sinceAge))),
      el('td', {dataset: {label: '最后通信'}}, el('span', {className: station.lastHeardAge > 120 ? 'stale' : ''}, age(station.lastHeardAge) || localTime(station.lastHeard))),
      el('td', {className: 'row-action'}, release));
  }

  function productBlock(pool, product) {
    const nodes = Number(product.nodes) || 0;
    const connected = product.connected || [];
    const requesting = product.requesting || [];
    const inUse = typeof product.inUse === 'number' ? product.inUse : connected.length;
    const meter = el('div', {className: 'meter'}, el('div', {className: 'meter-fill' + (nodes > 0 && inUse >= nodes ? ' full' : '')}));
    meter.firstChild.style.width = (nodes > 0 ? Math.min(100, 100 * inUse / nodes) : 0) + '%';
    const head = el('div', {className: 'product-head'},
      el('span', {className: 'code'}, text(product.code)),
      el('span', {className: 'name'}, text(product.name)),
      product.mode ? el('span', {className: 'mode'}, text(product.mode)) : null,
      el('span', {className: 'seats'}, el('b', null, String(inUse)), ' / ' + nodes),
      meter);
    const block = el('div', {className: 'product', dataset: {code: text(product.code)}}, head);
    if (connected.length + requesting.length === 0) {
      block.append(el('p', {className: 'muted empty'}, '没有工作站'));
      return block;
    }
    const body = el('tbody');
    for (const station of connected) body.append(workstationRow(pool, product, station, true));
    for (const station of requesting) body.append(workstationRow(pool, product, station, false));
    block.append(el('table', {className: 'stations'},
      el('thead', null, el('tr', null, el('th', null, '计算机名称'), el('th', null, 'IP地址'), el('th', null, 'MAC地址'),
        el('th', null, '连接状态'), el('th', null, '开始时间'), el('th', null, '最后通信'), el('th'))),
      body));
    return block;
  }

  function hintForm(pool) {
    const input = el('input', {type: 'text', className: 'hint-text', maxLength: 200, placeholder: '发给该服务器工作站的提示'});
    const button = el('button', {type: 'submit', className: 'hint-send'}, '发 送');
    const form = el('form', {className: 'hint-form'}, input, button);
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      button.disabled = true;
      try {
        const reply = await post('/api/hint', {pool: pool.id, text: input.value.trim()});
        showNotice('提示已发送给 ' + (reply.reached || 0) + ' 台工作站');
        input.value = '';
      } catch (error) { showNotice(error.message, true); }
      button.disabled = false;
    });
    return form;
  }

  function renderPools(status) {
    const pools = status.pools || [];
    const container = document.getElementById('pools');
    const key = pools.map((pool) => text(pool.id)).join('\u0000');
    if (key !== poolKey) {  // the pools changed: build the cards afresh (hint texts are lost)
      poolKey = key;
      poolCards.clear();
      container.replaceChildren();
      if (pools.length === 0) container.append(el('p', {className: 'muted card'}, '没有服务器'));
      for (const pool of pools) {
        const caption = el('h2');
        const products = el('div', {className: 'products'});
        const card = el('section', {className: 'pool card', dataset: {pool: text(pool.id)}},
          el('div', {className: 'card-head'}, caption, el('span', {className: 'pool-id'}, text(pool.id))),
          products, hintForm(pool));
        poolCards.set(text(pool.id), {card, caption, products});
        container.append(card);
      }
    }
    for (const pool of pools) {
      const parts = poolCards.get(text(pool.id));
      parts.caption.textContent = text(pool.caption) || text(pool.id);
      parts.products.replaceChildren(...(pool.products || []).map((product) => productBlock(pool, product)));
    }
  }

  // ---- polling ----
  let pollTimer = 0;
  async function poll() {
    clearTimeout(pollTimer);
    try {
      const status = await getJson('/api/status');
      document.getElementById('connection-lost').hidden = true;
      renderServer(status);
      renderPools(status);
    } catch (error) {
      document.getElementById('connection-lost').hidden = false;
    }
    pollTimer = setTimeout(poll, POLL_MS);
  }

  // ---- top buttons ----
  document.getElementById('refresh-button').addEventListener('click', async () => {
    try {
      const reply = await post('/api/refresh');
      showNotice(reply.message || '刷新扫描已开始');
      poll();
    } catch (error) { showNotice(error.message, true); }
  });
  document.getElementById('logout-button').addEventListener('click', async () => {
    try { await post('/logout'); } catch (error) { /* leave anyway */ }
    location.assign('/login');
  });

  // ---- tabs ----
  let historyLoaded = false;
  for (const button of document.querySelectorAll('.tabs button')) {
    button.addEventListener('click', () => {
      for (const other of document.querySelectorAll('.tabs button')) other.classList.toggle('active', other === button);
      document.getElementById('tab-pools').hidden = button.dataset.tab !== 'pools';
      document.getElementById('tab-history').hidden = button.dataset.tab !== 'history';
      if (button.dataset.tab === 'history' && !historyLoaded) { historyLoaded = true; loadHistory(); }
    });
  }

  // ---- history ----
  let usageSpan = 'day';
  for (const button of document.querySelectorAll('.segmented button')) {
    button.addEventListener('click', () => {
      usageSpan = button.dataset.span;
      for (const other of document.querySelectorAll('.segmented button')) other.classList.toggle('active', other === button);
      loadUsage();
    });
  }

  async function loadUsage() {
    const chart = document.getElementById('usage-chart');
    try {
      const usage = await getJson('/api/history/usage?span=' + encodeURIComponent(usageSpan === 'month' ? 'month' : 'day'));
      KvCharts.usage(chart, document.getElementById('usage-legend'), usage);
    } catch (error) {
      chart.replaceChildren(el('p', {className: 'muted'}, error.message));
    }
  }

  async function loadRefusals() {
    const chart = document.getElementById('refusal-chart');
    try {
      const refusals = await getJson('/api/history/refusals?days=30');
      KvCharts.refusals(chart, document.getElementById('refusal-legend'), refusals, REASON_LABELS);
    } catch (error) {
      chart.replaceChildren(el('p', {className: 'muted'}, error.message));
    }
  }

  const filter = document.getElementById('event-filter');
  const kindSelect = document.getElementById('kind-select');
  kindSelect.append(el('option', {value: ''}, '全部'));
  for (const [kind, label] of Object.entries(KIND_LABELS)) kindSelect.append(el('option', {value: kind}, label));

  function filterQuery() {
    const query = new URLSearchParams();
    for (const [name, value] of new FormData(filter).entries()) {
      if (String(value).trim() !== '') query.set(name, String(value).trim());
    }
    return query;
  }

  async function loadEvents() {
    const query = filterQuery();
    document.getElementById('csv-link').href = '/api/history/events.csv?' + query.toString();
    query.set('limit', '500');
    const body = document.querySelector('#event-table tbody');
    const note = document.getElementById('event-note');
    try {
      const reply = await getJson('/api/history/events?' + query.toString());
      const events = (reply.events || []).slice().reverse();  // newest first
      body.replaceChildren(...events.map((event) => el('tr', null,
        el('td', {dataset: {label: '时间'}}, localTime(event.time)),
        el('td', {dataset: {label: '类型'}}, KIND_LABELS[event.kind] || text(event.kind)),
        el('td', {dataset: {label: '原因'}}, REASON_LABELS[event.reason] || text(event.reason)),
        el('td', {dataset: {label: '服务器'}}, text(event.pool)),
        el('td', {dataset: {label: '产品'}}, text(event.product)),
        el('td', {dataset: {label: '计算机名称'}}, hostName(event.host)),
        el('td', {dataset: {label: 'IP地址'}}, text(event.ip)),
        el('td', {dataset: {label: 'MAC地址'}}, text(event.mac)))));
      note.textContent = events.length === 0 ? '没有符合条件的事件' :
        ('共 ' + events.length + ' 条' + (reply.truncated ? '（只显示最新的 500 条，完整记录请导出CSV）' : ''));
    } catch (error) {
      body.replaceChildren();
      note.textContent = error.message;
    }
  }
  filter.addEventListener('submit', (event) => { event.preventDefault(); loadEvents(); });

  function loadHistory() {
    loadUsage();
    loadRefusals();
    loadEvents();
  }

  poll();
})();

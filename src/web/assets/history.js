// The history tab: seat use per product against its node count, refusals per day, and the event
// table with its filters and CSV download. Loaded when the tab is first shown; the charts are
// drawn again when the width changes.
'use strict';

(function () {
  const {el, text, localTime, getJson, hostName} = KvPage;
  const KIND_LABELS = {
    'grant': '授予节点', 'refusal': '拒绝', 'release': '释放', 'exit': '退出',
    'lost': '连接丢失', 'scan-removal': '刷新时移除', 'admin-release': '管理员断开',
  };
  const REASON_LABELS = {
    'wrong-password': '密码错误', 'mac-not-allowed': 'MAC地址不允许', 'no-free-seat': '没有空闲节点',
    'unknown-pool': '未知服务', 'unknown-product': '未知产品', 'not-requested': '未先申请',
  };
  const panel = document.getElementById('tab-history');
  let usageSpan = 'day';
  let usageData = null;
  let refusalData = null;

  // ---- charts ----
  // The pool's caption and the product's name and node count come from the current status.
  function describe(series) {
    const status = KvPage.status() || {};
    return series.map((one) => {
      const pool = (status.pools || []).find((p) => text(p.id) === text(one.pool)) || {};
      const product = (pool.products || []).find((p) => text(p.code) === text(one.product)) || {};
      const caption = text(pool.caption) || text(one.pool);
      const name = text(product.name) ? text(one.product) + ' ' + text(product.name) : text(one.product);
      const nodes = one.nodes !== undefined ? one.nodes : product.nodes;
      return {title: caption + ' · ' + name, nodes, hourly: usageData.bucket === 'hour', points: one.points || []};
    });
  }

  function drawCharts() {
    if (usageData) KvCharts.usage(document.getElementById('usage-chart'), describe(usageData.series || []));
    if (refusalData) KvCharts.refusals(document.getElementById('refusal-chart'), refusalData.days || [], REASON_LABELS);
  }

  async function loadUsage() {
    try {
      usageData = await getJson('/api/history/usage?span=' + (usageSpan === 'month' ? 'month' : 'day'));
      drawCharts();
    } catch (error) {
      document.getElementById('usage-chart').replaceChildren(el('p', {className: 'muted'}, error.message));
    }
  }

  async function loadRefusals() {
    try {
      refusalData = await getJson('/api/history/refusals?days=30');
      drawCharts();
    } catch (error) {
      document.getElementById('refusal-chart').replaceChildren(el('p', {className: 'muted'}, error.message));
    }
  }

  for (const button of document.querySelectorAll('.segmented button')) {
    button.addEventListener('click', () => {
      usageSpan = button.dataset.span;
      for (const other of document.querySelectorAll('.segmented button')) other.setAttribute('aria-pressed', String(other === button));
      loadUsage();
    });
  }

  let lastWidth = 0;
  let resizeTimer = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      if (panel.hidden || window.innerWidth === lastWidth) return;
      lastWidth = window.innerWidth;
      drawCharts();
    }, 200);
  });

  // ---- events ----
  const filter = document.getElementById('event-filter');
  const kindSelect = document.getElementById('kind-select');
  kindSelect.append(el('option', {value: ''}, '全部'));
  for (const [kind, label] of Object.entries(KIND_LABELS)) kindSelect.append(el('option', {value: kind}, label));

  function isoDate(date) {
    return date.getFullYear() + '-' + String(date.getMonth() + 1).padStart(2, '0') + '-' + String(date.getDate()).padStart(2, '0');
  }
  const weekAgo = new Date();
  weekAgo.setDate(weekAgo.getDate() - 7);
  document.getElementById('filter-since').value = isoDate(weekAgo);

  // The form's fields as the history reads them; the end date counts as a whole day.
  function filterQuery() {
    const query = new URLSearchParams();
    for (const [name, value] of new FormData(filter).entries()) {
      const trimmed = String(value).trim();
      if (trimmed === '') continue;
      query.set(name, name === 'until' && /^\d{4}-\d\d-\d\d$/.test(trimmed) ? trimmed + ' 23:59:59' : trimmed);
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
        el('td', {dataset: {label: '服务'}}, text(event.pool)),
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

  let loaded = false;
  panel.addEventListener('tabshow', () => {
    lastWidth = window.innerWidth;
    if (loaded) { drawCharts(); return; }
    loaded = true;
    loadUsage();
    loadRefusals();
    loadEvents();
  });
})();

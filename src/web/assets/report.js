// The page's planning figures: per month (or week, or day) and product, the peak against the
// nodes, the days at capacity, the requests turned away; a line in words per product for this
// month, and the table as a CSV download. Built as DOM nodes with textContent only.
'use strict';

(function () {
  const panel = document.getElementById('tab-report');
  if (!panel) return;

  const PERIODS = [['month', '按月'], ['week', '按周'], ['day', '按日']];
  const COLUMNS = [
    ['period', '时段'], ['pool', '服务器'], ['product', '产品'], ['peak', '峰值'],
    ['nodes', '节点数'], ['peakShare', '峰值占比'], ['daysAtCapacity', '满员天数'],
    ['hoursNearFull', '接近满员小时数'], ['seatHours', '席位小时'],
    ['turnedAway', '无空闲席位次数'], ['refusals', '拒绝次数'],
  ];

  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    if (props) Object.assign(node, props);
    for (const child of children) {
      if (child !== null && child !== undefined) node.append(String(child));
    }
    return node;
  }

  function cell(row, key) {
    const value = row[key];
    if (key === 'peakShare') return typeof value === 'number' ? Math.round(value * 100) + '%' : '—';
    return value === null || value === undefined ? '' : value;
  }

  // The panel's parts.
  const period = el('select', {id: 'report-period', title: '统计时段'});
  for (const [value, label] of PERIODS) period.append(el('option', {value: value}, label));
  const csv = el('a', {id: 'report-csv', className: 'button quiet'}, '导出CSV');
  csv.setAttribute('download', '');
  const head = el('div', {className: 'card-head'}, el('h2', null, '用量统计'));
  const tools = el('div', {className: 'filter-buttons'});
  tools.append(period, csv);
  head.append(tools);
  const summary = el('ul', {id: 'report-summary'});
  const headRow = el('tr');
  for (const [, label] of COLUMNS) headRow.append(el('th', null, label));
  const thead = el('thead');
  thead.append(headRow);
  const body = el('tbody');
  const table = el('table', {id: 'report-table', className: 'events'});
  table.append(thead, body);
  const wrap = el('div', {className: 'table-wrap'});
  wrap.append(table);
  const note = el('p', {id: 'report-note', className: 'muted'});
  const card = el('div', {className: 'card'});
  card.append(head, summary, wrap, note);
  panel.replaceChildren(card);

  async function getJson(path) {
    const response = await fetch(path, {credentials: 'same-origin', cache: 'no-store'});
    if (response.status === 401) { location.assign('/login'); throw new Error('请先登录'); }
    let reply = {};
    try { reply = await response.json(); } catch (e) { reply = {}; }
    if (!response.ok) throw new Error(reply.error || ('请求失败 (' + response.status + ')'));
    return reply;
  }

  async function load() {
    const by = encodeURIComponent(period.value);
    csv.href = '/api/report.csv?by=' + by;
    try {
      const reply = await getJson('/api/report?by=' + by);
      summary.replaceChildren(...(reply.summary || []).map((line) =>
        el('li', null, (line.pool ? line.pool + '：' : '') + line.text)));
      const rows = (reply.rows || []).slice().reverse();  // the latest period first
      body.replaceChildren(...rows.map((row) => {
        const tr = el('tr');
        for (const [key, label] of COLUMNS) {
          const td = el('td', null, cell(row, key));
          td.dataset.label = label;
          tr.append(td);
        }
        return tr;
      }));
      note.textContent = rows.length === 0 ? '历史记录中还没有产品的使用情况' : '';
    } catch (error) {
      body.replaceChildren();
      note.textContent = error.message;
    }
  }

  let loaded = false;
  period.addEventListener('change', load);
  for (const button of document.querySelectorAll('.tabs button')) {
    button.addEventListener('click', () => {
      const shown = button.dataset.tab === 'report';
      panel.hidden = !shown;
      if (shown) {
        for (const other of document.querySelectorAll('.tabs button')) other.classList.toggle('active', other === button);
        if (!loaded) { loaded = true; load(); }
      }
    });
  }
})();

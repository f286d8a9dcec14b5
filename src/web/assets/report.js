// The 用量统计 tab: per month (or week, or day) and product, the peak against the nodes, the days
// at capacity and the requests turned away; a line in words per product for this month, and the
// table as a CSV download. Loaded when the tab is first shown.
'use strict';

(function () {
  const {el, text, getJson} = KvPage;
  const panel = document.getElementById('tab-report');
  if (!panel) return;

  const PERIODS = [['month', '按月'], ['week', '按周'], ['day', '按日']];
  const COLUMNS = [
    ['period', '时段'], ['pool', '服务'], ['product', '产品'], ['peak', '峰值'],
    ['nodes', '节点数'], ['peakShare', '峰值占比'], ['daysAtCapacity', '满员天数'],
    ['hoursNearFull', '接近满员小时数'], ['seatHours', '席位小时'],
    ['turnedAway', '无空闲席位次数'], ['refusals', '拒绝次数'],
  ];

  function cell(row, key) {
    const value = row[key];
    if (key === 'peakShare') return typeof value === 'number' ? Math.round(value * 100) + '%' : '—';
    return text(value);
  }

  const period = el('select', {id: 'report-period', attrs: {'aria-label': '统计时段'}},
    ...PERIODS.map(([value, label]) => el('option', {value: value}, label)));
  const csv = el('a', {id: 'report-csv', className: 'button quiet', attrs: {download: ''}}, '导出CSV');
  const summary = el('ul', {id: 'report-summary'});
  const body = el('tbody');
  const note = el('p', {id: 'report-note', className: 'muted', attrs: {role: 'status'}});
  panel.replaceChildren(el('div', {className: 'card'},
    el('div', {className: 'card-head'}, el('h2', null, '用量统计'),
      el('div', {className: 'filter-buttons'}, period, csv)),
    summary,
    el('div', {className: 'table-wrap'},
      el('table', {id: 'report-table', className: 'events'},
        el('thead', null, el('tr', null, ...COLUMNS.map(([, label]) => el('th', null, label)))),
        body)),
    note));

  async function load() {
    const by = encodeURIComponent(period.value);
    csv.href = '/api/report.csv?by=' + by;
    try {
      const reply = await getJson('/api/report?by=' + by);
      summary.replaceChildren(...(reply.summary || []).map((line) =>
        el('li', null, (line.pool ? text(line.pool) + '：' : '') + text(line.text))));
      const rows = (reply.rows || []).slice().reverse();  // the latest period first
      body.replaceChildren(...rows.map((row) => el('tr', null,
        ...COLUMNS.map(([key, label]) => el('td', {dataset: {label: label}}, cell(row, key))))));
      note.textContent = rows.length === 0 ? '历史记录中还没有产品的使用情况' : '';
    } catch (error) {
      body.replaceChildren();
      note.textContent = error.message;
    }
  }

  let loaded = false;
  period.addEventListener('change', load);
  panel.addEventListener('tabshow', () => {
    if (loaded) return;
    loaded = true;
    load();
  });
})();

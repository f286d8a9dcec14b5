// Small SVG charts of our own for the history: seats in use per product against its node count,
// and refusals per day by reason. Each chart is drawn at the width it is shown at (text stays
// 12 px on a phone), carries an accessible name that says what it shows, and has a table with
// the same numbers behind "以表格查看". Labels are set with textContent.
'use strict';

const KvCharts = (function () {
  const SVG = 'http://www.w3.org/2000/svg';
  const HEIGHT = 220;
  const PAD = {left: 52, right: 16, top: 16, bottom: 58};
  const REASON_CLASSES = 6;

  function svg(tag, attrs, label) {
    const node = document.createElementNS(SVG, tag);
    for (const [key, value] of Object.entries(attrs || {})) node.setAttribute(key, String(value));
    if (label !== undefined) node.textContent = label;
    return node;
  }

  function html(tag, className, ...children) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    for (const child of children) if (child !== null && child !== undefined) node.append(child);
    return node;
  }

  // A round step for the y axis so that there are at most about five lines.
  function niceStep(max) {
    if (max <= 5) return 1;
    const raw = max / 5;
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const factor of [1, 2, 5, 10]) if (factor * power >= raw) return factor * power;
    return 10 * power;
  }

  // "2026-12-13T10:00:00+08:00" -> {date: "12-13", hour: "10:00", day: "2026-12-13"}
  function when(iso) {
    const match = /^(\d{4})-(\d\d)-(\d\d)(?:[T ](\d\d):(\d\d))?/.exec(String(iso || ''));
    if (!match) return {date: '', hour: '', day: String(iso || '')};
    return {date: match[2] + '-' + match[3], hour: (match[4] || '00') + ':00', day: match[1] + '-' + match[2] + '-' + match[3]};
  }

  // Axes, grid and labels for `count` slots; labels(i) gives [first line, second line or ''].
  function frame(width, max, count, labels, titles) {
    const root = svg('svg', {viewBox: '0 0 ' + width + ' ' + HEIGHT, width, height: HEIGHT, class: 'chart-svg', role: 'img'});
    const plotW = width - PAD.left - PAD.right;
    const plotH = HEIGHT - PAD.top - PAD.bottom;
    const step = niceStep(max);
    const top = Math.max(step, Math.ceil(max / step) * step);
    const y = (value) => PAD.top + plotH - (value / top) * plotH;
    for (let value = 0; value <= top; value += step) {
      root.append(svg('line', {x1: PAD.left, x2: width - PAD.right, y1: y(value), y2: y(value), class: 'grid'}));
      root.append(svg('text', {x: PAD.left - 6, y: y(value) + 4, class: 'axis', 'text-anchor': 'end'}, String(value)));
    }
    const slot = plotW / Math.max(1, count);
    const x = (index) => PAD.left + slot * index;
    // As many labels as fit, 56 px apart at least.
    const every = Math.max(1, Math.ceil(count / Math.max(1, Math.floor(plotW / 56))));
    for (let i = 0; i < count; i += every) {
      const [first, second] = labels(i, every);
      root.append(svg('line', {x1: x(i) + slot / 2, x2: x(i) + slot / 2, y1: PAD.top + plotH, y2: PAD.top + plotH + 4, class: 'tick'}));
      root.append(svg('text', {x: x(i) + slot / 2, y: PAD.top + plotH + 16, class: 'axis', 'text-anchor': 'middle'}, first));
      if (second) root.append(svg('text', {x: x(i) + slot / 2, y: PAD.top + plotH + 30, class: 'axis', 'text-anchor': 'middle'}, second));
    }
    root.append(svg('text', {x: PAD.left + plotW / 2, y: HEIGHT - 6, class: 'axis-title', 'text-anchor': 'middle'}, titles.x));
    root.append(svg('text', {x: 14, y: PAD.top + plotH / 2, class: 'axis-title', 'text-anchor': 'middle',
      transform: 'rotate(-90 14 ' + (PAD.top + plotH / 2) + ')'}, titles.y));
    return {root, x, y, slot, plotW};
  }

  // The chart's numbers as a table, folded away under a summary.
  function tableOf(caption, head, rows) {
    const table = html('table', 'data-table',
      html('caption', 'visually-hidden', caption),
      html('thead', null, html('tr', null, ...head.map((cell) => { const th = html('th', null, cell); th.scope = 'col'; return th; }))),
      html('tbody', null, ...rows.map((row) => html('tr', null, ...row.map((cell) => html('td', null, String(cell)))))));
    const wrap = html('div', 'table-wrap', table);
    wrap.tabIndex = 0;
    wrap.setAttribute('role', 'region');
    wrap.setAttribute('aria-label', caption);
    return html('details', 'chart-table', html('summary', null, '以表格查看'), wrap);
  }

  function empty(container, message) {
    container.replaceChildren(html('p', 'muted', message));
  }

  function widthOf(container) {
    return Math.max(280, Math.floor(container.clientWidth || 640));
  }

  // One chart per product. `series`: [{title, nodes, hourly, points: [{start, peak}]}].
  function usage(container, series) {
    if (series.length === 0 || series.every((one) => !one.points || one.points.length === 0)) {
      return empty(container, '这段时间没有记录');
    }
    container.replaceChildren();
    for (const one of series) {
      const figure = html('figure', 'chart-figure');
      container.append(figure);
      const points = one.points || [];
      const nodes = Number(one.nodes) || 0;
      const peaks = points.map((point) => point.peak || 0);
      const highest = Math.max(0, ...peaks);
      const overCount = nodes > 0 ? peaks.filter((peak) => peak > nodes).length : 0;
      const unit = one.hourly ? '小时' : '天';
      const stamps = points.map((point) => when(point.start));
      // Headroom above the higher of peak and node count, so that the two lines never merge with the frame.
      const chart = frame(widthOf(figure), Math.max(1, highest, nodes) * 1.15, points.length, (i, every) => {
        if (!one.hourly) return [stamps[i].date, ''];
        const newDay = i === 0 || stamps[i].day !== stamps[Math.max(0, i - every)].day;
        return [stamps[i].hour, newDay ? stamps[i].date : ''];
      }, {x: one.hourly ? '时间（每小时）' : '日期（每天）', y: '节点（个）'});
      let path = '';
      points.forEach((point, i) => {
        path += (i === 0 ? 'M' : 'L') + chart.x(i) + ' ' + chart.y(point.peak || 0) + ' H' + (chart.x(i) + chart.slot) + ' ';
      });
      if (nodes > 0) {
        chart.root.append(svg('line', {x1: PAD.left, x2: PAD.left + chart.plotW, y1: chart.y(nodes), y2: chart.y(nodes), class: 'capacity'}));
        chart.root.append(svg('text', {x: PAD.left + chart.plotW - 4, y: chart.y(nodes) - 5, class: 'capacity-label', 'text-anchor': 'end'}, '节点数 ' + nodes));
      }
      chart.root.append(svg('path', {d: path, class: 'line'}));
      points.forEach((point, i) => {
        const peak = point.peak || 0;
        const label = stamps[i].day + (one.hourly ? ' ' + stamps[i].hour : '') + '  峰值 ' + peak + ' 个';
        if (nodes > 0 && peak > nodes) {
          chart.root.append(svg('circle', {cx: chart.x(i) + chart.slot / 2, cy: chart.y(peak), r: 4, class: 'over-mark'}));
        }
        const hover = svg('rect', {x: chart.x(i), y: chart.y(peak) - 6, width: chart.slot, height: 12, class: 'hover'});
        hover.append(svg('title', null, label));
        chart.root.append(hover);
      });
      const summary = one.title + '：每' + unit + '同时使用的节点峰值，最高 ' + highest + ' 个' +
        (nodes > 0 ? '，节点数 ' + nodes + ' 个' + (overCount > 0 ? '，' + overCount + ' 个时段超出节点数' : '') : '');
      chart.root.setAttribute('aria-label', summary);
      const head = html('figcaption', null, html('span', 'chart-title', one.title),
        html('span', 'muted', '最高 ' + highest + (nodes > 0 ? ' / 节点数 ' + nodes : '')),
        overCount > 0 ? html('span', 'badge over', '超出节点数 ' + overCount + ' 次') : null);
      const key = html('div', 'legend', html('span', null, html('span', 'key-line'), '峰值'),
        nodes > 0 ? html('span', null, html('span', 'key-capacity'), '节点数') : null);
      figure.replaceChildren(head, chart.root, key,
        tableOf(one.title + '，每' + unit + '峰值', [one.hourly ? '时间' : '日期', '峰值（个）', '节点数（个）'],
          points.map((point, i) => [stamps[i].day + (one.hourly ? ' ' + stamps[i].hour : ''), point.peak || 0, nodes || '—'])));
    }
  }

  // Stacked bars of refusals per day; `reasonLabels` names the reasons.
  function refusals(container, days, reasonLabels) {
    if (days.length === 0) return empty(container, '这段时间没有记录');
    const reasons = [];
    for (const day of days) for (const reason of Object.keys(day.counts || {})) if (!reasons.includes(reason)) reasons.push(reason);
    const totals = days.map((day) => Object.values(day.counts || {}).reduce((a, b) => a + b, 0));
    const stamps = days.map((day) => when(day.day));
    const figure = html('figure', 'chart-figure wide');
    container.replaceChildren(figure);
    const chart = frame(widthOf(figure), Math.max(1, ...totals), days.length, (i) => [stamps[i].date, ''],
      {x: '日期（每天）', y: '拒绝（次）'});
    days.forEach((day, i) => {
      let base = 0;
      reasons.forEach((reason, r) => {
        const count = (day.counts || {})[reason] || 0;
        if (count === 0) return;
        const top = chart.y(base + count);
        const bar = svg('rect', {x: chart.x(i) + chart.slot * 0.15, y: top, width: chart.slot * 0.7,
          height: chart.y(base) - top, class: 'bar r' + (r % REASON_CLASSES)});
        bar.append(svg('title', null, stamps[i].day + '  ' + (reasonLabels[reason] || reason) + ' ' + count + ' 次'));
        chart.root.append(bar);
        base += count;
      });
    });
    const total = totals.reduce((a, b) => a + b, 0);
    chart.root.setAttribute('aria-label', '最近 ' + days.length + ' 天每日拒绝次数，共 ' + total + ' 次' +
      reasons.map((reason) => '，' + (reasonLabels[reason] || reason) + ' ' +
        days.reduce((sum, day) => sum + ((day.counts || {})[reason] || 0), 0) + ' 次').join(''));
    const key = html('div', 'legend', ...(reasons.length === 0 ? ['没有拒绝'] : reasons.map((reason, r) =>
      html('span', null, html('span', 'swatch r' + (r % REASON_CLASSES)), reasonLabels[reason] || reason))));
    figure.replaceChildren(chart.root, key,
      tableOf('每日拒绝次数', ['日期', ...reasons.map((reason) => (reasonLabels[reason] || reason) + '（次）'), '合计（次）'],
        days.map((day, i) => [stamps[i].day, ...reasons.map((reason) => (day.counts || {})[reason] || 0), totals[i]])));
  }

  return {usage, refusals};
})();

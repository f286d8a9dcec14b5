// Small SVG charts of our own for the history: seats in use per product (a step line per
// product) and refusals per day (stacked bars by reason). Labels are set with textContent.
'use strict';

const KvCharts = (function () {
  const SVG = 'http://www.w3.org/2000/svg';
  const WIDTH = 720;
  const HEIGHT = 240;
  const PAD = {left: 36, right: 12, top: 12, bottom: 28};
  const SERIES_CLASSES = 8;

  function svg(tag, attrs, label) {
    const node = document.createElementNS(SVG, tag);
    for (const [key, value] of Object.entries(attrs || {})) node.setAttribute(key, String(value));
    if (label !== undefined) node.textContent = label;
    return node;
  }

  function titled(node, label) {
    node.append(svg('title', null, label));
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

  function frame(max, labels, labelEvery) {
    const root = svg('svg', {viewBox: '0 0 ' + WIDTH + ' ' + HEIGHT, class: 'chart-svg', role: 'img'});
    const plotW = WIDTH - PAD.left - PAD.right;
    const plotH = HEIGHT - PAD.top - PAD.bottom;
    const step = niceStep(max);
    const top = Math.max(step, Math.ceil(max / step) * step);
    const y = (value) => PAD.top + plotH - (value / top) * plotH;
    for (let value = 0; value <= top; value += step) {
      root.append(svg('line', {x1: PAD.left, x2: WIDTH - PAD.right, y1: y(value), y2: y(value), class: 'grid'}));
      root.append(svg('text', {x: PAD.left - 6, y: y(value) + 4, class: 'axis', 'text-anchor': 'end'}, String(value)));
    }
    const slot = plotW / Math.max(1, labels.length);
    const x = (index) => PAD.left + slot * index;
    labels.forEach((label, index) => {
      if (index % labelEvery !== 0) return;
      root.append(svg('text', {x: x(index) + slot / 2, y: HEIGHT - 8, class: 'axis', 'text-anchor': 'middle'}, label));
    });
    return {root, x, y, slot};
  }

  function legend(container, entries) {
    container.replaceChildren(...entries.map(([label, cls]) => {
      const item = document.createElement('span');
      const swatch = document.createElement('span');
      swatch.className = 'swatch ' + cls;
      item.append(swatch, document.createTextNode(label));
      return item;
    }));
  }

  function empty(container, legendBox, message) {
    const p = document.createElement('p');
    p.className = 'muted';
    p.textContent = message;
    container.replaceChildren(p);
    legendBox.replaceChildren();
  }

  // "2026-12-13T10:00:00+08:00" -> "10时" (hour buckets) or "12-13" (day buckets)
  function bucketLabel(iso, hourly) {
    const match = /^(\d{4})-(\d\d)-(\d\d)[T ](\d\d)/.exec(String(iso || ''));
    if (!match) return '';
    return hourly ? match[4] + '时' : match[2] + '-' + match[3];
  }

  function usage(container, legendBox, data) {
    const series = (data && data.series) || [];
    const hourly = data && data.bucket === 'hour';
    if (series.length === 0 || !series[0].points || series[0].points.length === 0) {
      return empty(container, legendBox, '这段时间没有记录');
    }
    const points = series[0].points;
    const labels = points.map((point) => bucketLabel(point.start, hourly));
    let max = 1;
    for (const one of series) for (const point of one.points || []) max = Math.max(max, point.peak || 0);
    const chart = frame(max, labels, Math.max(1, Math.ceil(labels.length / 8)));
    series.forEach((one, index) => {
      const cls = 's' + (index % SERIES_CLASSES);
      let path = '';
      (one.points || []).forEach((point, i) => {
        const yy = chart.y(point.peak || 0);
        path += (i === 0 ? 'M' : 'L') + chart.x(i) + ' ' + yy + ' H' + (chart.x(i) + chart.slot) + ' ';
      });
      chart.root.append(svg('path', {d: path, class: 'line ' + cls}));
      (one.points || []).forEach((point, i) => {
        const dot = svg('rect', {x: chart.x(i), y: chart.y(point.peak || 0) - 4, width: chart.slot, height: 8, class: 'hover'});
        chart.root.append(titled(dot, (one.pool || '') + ' ' + (one.product || '') + '  ' +
          String(point.start || '').replace('T', ' ').slice(0, hourly ? 16 : 10) + '  峰值 ' + (point.peak || 0)));
      });
    });
    container.replaceChildren(chart.root);
    legend(legendBox, series.map((one, index) => [(one.pool || '') + ' ' + (one.product || '') +
      (one.nodes ? '（共 ' + one.nodes + ' 个节点）' : ''), 's' + (index % SERIES_CLASSES)]));
  }

  function refusals(container, legendBox, data, reasonLabels) {
    const days = (data && data.days) || [];
    if (days.length === 0) return empty(container, legendBox, '这段时间没有记录');
    const reasons = [];
    for (const day of days) for (const reason of Object.keys(day.counts || {})) if (!reasons.includes(reason)) reasons.push(reason);
    let max = 1;
    for (const day of days) max = Math.max(max, Object.values(day.counts || {}).reduce((a, b) => a + b, 0));
    const labels = days.map((day) => String(day.day || '').slice(5));
    const chart = frame(max, labels, Math.max(1, Math.ceil(labels.length / 8)));
    days.forEach((day, i) => {
      let base = 0;
      reasons.forEach((reason, r) => {
        const count = (day.counts || {})[reason] || 0;
        if (count === 0) return;
        const top = chart.y(base + count);
        const bar = svg('rect', {x: chart.x(i) + chart.slot * 0.15, y: top, width: chart.slot * 0.7,
          height: chart.y(base) - top, class: 'bar s' + (r % SERIES_CLASSES)});
        chart.root.append(titled(bar, String(day.day || '') + '  ' + (reasonLabels[reason] || reason) + ' ' + count));
        base += count;
      });
    });
    container.replaceChildren(chart.root);
    if (reasons.length === 0) legendBox.replaceChildren(document.createTextNode('没有拒绝'));
    else legend(legendBox, reasons.map((reason, r) => [reasonLabels[reason] || reason, 's' + (r % SERIES_CLASSES)]));
  }

  return {usage, refusals};
})();

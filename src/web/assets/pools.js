// The pools tab: an overview strip of every pool, then one card per pool with its products and
// the computers requesting or connected. Cards, products and rows are keyed and updated in place,
// so that focus, selection and scroll stay where the administrator left them.
// Requests are display-folded: a computer's request for a product is listed once (in the first
// pool that could serve it, naming the others), and not at all while it holds that product
// somewhere; "显示全部申请" lists every entry as the service keeps it.
'use strict';

(function () {
  const {el, text, setText, localTime, age, hostName, shortName} = KvPage;
  const STALE_REQUEST_SECONDS = 20;  // a request not renewed for longer is dropped at the next scan
  const searchInput = document.getElementById('station-search');
  const showAllInput = document.getElementById('show-all-requests');
  const collapsed = new Set(JSON.parse(sessionStorage.getItem('kv-collapsed') || '[]'));
  const cards = new Map();     // pool id -> card parts
  const tiles = new Map();     // pool id -> overview tile parts
  let nextDomId = 0;
  let previousSeats = null;    // "pool|code|station" -> description, for the live region

  function stationKey(station) {
    return text(station.mac) || text(station.ip) + '|' + text(station.host);
  }
  function poolName(pool) {
    return text(pool.caption) || text(pool.id);
  }

  // Who holds what and who asks where, over all pools: the facts the folding needs.
  function claimsOf(pools) {
    const holds = new Map();        // station -> Set of product codes connected anywhere
    const requestPools = new Map(); // station|code -> [pool, ...] requesting, in pool order
    for (const pool of pools) {
      for (const product of pool.products || []) {
        const code = text(product.code).toUpperCase();
        for (const station of product.connected || []) {
          const key = stationKey(station);
          if (!holds.has(key)) holds.set(key, new Set());
          holds.get(key).add(code);
        }
        for (const station of product.requesting || []) {
          const key = stationKey(station) + '|' + code;
          if (!requestPools.has(key)) requestPools.set(key, []);
          requestPools.get(key).push(pool);
        }
      }
    }
    return {holds, requestPools};
  }

  function productCounts(product) {
    const nodes = Number(product.nodes) || 0;
    const inUse = typeof product.inUse === 'number' ? product.inUse : (product.connected || []).length;
    const over = typeof product.over === 'number' ? product.over : Math.max(0, inUse - nodes);
    return {nodes, inUse, over, full: nodes > 0 && inUse >= nodes};
  }

  function badges(counts) {
    const list = [];
    if (counts.over > 0) list.push(el('span', {className: 'badge over'}, '超出 ' + counts.over));
    else if (counts.full) list.push(el('span', {className: 'badge full'}, '已满'));
    return list;
  }

  // ---- search ----
  function searchQuery() {
    return searchInput.value.trim().toLowerCase().replace(/[:]/g, '-');
  }
  function matches(station, query) {
    if (!query) return true;
    return [station.host, station.ip, station.mac].some((value) => text(value).toLowerCase().replace(/[:]/g, '-').includes(query));
  }

  // ---- rows ----
  function releaseConfirmation(parts) {
    const {pool, product, station} = parts.current;
    const what = text(product.name) || text(product.code);
    return '确定要断开计算机 ' + shortName(station.host) + '（' + text(station.ip) + '）与“' + what +
      '”的连接吗？（服务 ' + poolName(pool) + '）';
  }

  function newRow() {
    const cells = {
      host: el('td', {className: 'host', dataset: {label: '计算机名称'}}),
      ip: el('td', {dataset: {label: 'IP地址'}}),
      mac: el('td', {className: 'mac', dataset: {label: 'MAC地址'}}),
      state: el('td', {dataset: {label: '连接状态'}}),
      since: el('td', {dataset: {label: '开始时间'}}),
      heard: el('td', {dataset: {label: '最后通信'}}),
      action: el('td', {className: 'row-action'}),
    };
    const release = el('button', {type: 'button', className: 'danger small release'}, '断开连接');
    cells.action.append(release);
    const row = el('tr', null, ...Object.values(cells));
    const parts = {row, cells, release, shown: {}};
    release.addEventListener('click', () => {
      KvPage.confirmThen(releaseConfirmation(parts), async () => {
        const {pool, product, station} = parts.current;
        try {
          const reply = await KvPage.post('/api/release', {pool: pool.id, code: product.code, host: station.ip || station.host});
          KvPage.showNotice(reply.message || ('已断开计算机 ' + shortName(station.host) + ' 的连接'));
          KvPage.poll();
        } catch (error) { KvPage.showNotice(error.message, true); }
      });
    });
    return parts;
  }

  // Writes one cell only when what it shows has changed.
  function show(parts, name, value, build) {
    if (parts.shown[name] === value) return;
    parts.shown[name] = value;
    parts.cells[name].replaceChildren(...[].concat(build()));
  }

  function updateRow(parts, entry) {
    const {station, connected, stale, otherPools} = entry;
    parts.current = entry;
    parts.row.className = connected ? 'connected' : 'requesting' + (stale ? ' stale-request' : '');
    show(parts, 'host', text(station.host), () => hostName(station.host));
    show(parts, 'ip', text(station.ip), () => text(station.ip));
    show(parts, 'mac', text(station.mac), () => text(station.mac));
    const stateKey = (connected ? 'c' : 'r') + (stale ? 's' : '') + otherPools.join('\u0000');
    show(parts, 'state', stateKey, () => {
      const nodes = [el('span', {className: 'pill ' + (connected ? 'ok' : 'wait')}, connected ? '已连接' : '申请连接')];
      if (stale) nodes.push(el('span', {className: 'pill stale-pill', title: '超过 20 秒未续申请，下次刷新时移除'}, '已过期'));
      if (otherPools.length > 0) nodes.push(el('span', {className: 'also'}, '也可用：' + otherPools.join('、')));
      return nodes;
    });
    show(parts, 'since', text(station.since) + '|' + age(station.sinceAge), () =>
      [localTime(station.since), el('span', {className: 'muted'}, ' ' + age(station.sinceAge))]);
    const heard = age(station.lastHeardAge) || localTime(station.lastHeard);
    show(parts, 'heard', heard + (station.lastHeardAge > 120 ? '!' : ''), () =>
      el('span', {className: station.lastHeardAge > 120 ? 'late' : ''}, heard));
    const label = '断开连接 ' + shortName(station.host);
    if (parts.release.getAttribute('aria-label') !== label) parts.release.setAttribute('aria-label', label);
  }

  // Puts `nodes` into `parent` in this order, moving only what is out of place (a moved node
  // would lose the focus inside it).
  function arrange(parent, nodes) {
    let at = parent.firstChild;
    for (const node of nodes) {
      if (node === at) { at = at.nextSibling; continue; }
      parent.insertBefore(node, at);
    }
    while (at) { const next = at.nextSibling; at.remove(); at = next; }
  }

  // ---- products ----
  function newProduct() {
    const parts = {
      code: el('span', {className: 'code'}), name: el('span', {className: 'name'}), mode: el('span', {className: 'mode'}),
      seats: el('span', {className: 'seats'}), badges: el('span', {className: 'badges'}),
      fill: el('div', {className: 'meter-fill'}), empty: el('p', {className: 'muted empty'}, '没有计算机'),
      folded: el('p', {className: 'muted folded'}), body: el('tbody'), rows: new Map(),
    };
    parts.meter = el('div', {className: 'meter', attrs: {'aria-hidden': 'true'}}, parts.fill);
    parts.table = el('table', {className: 'stations'},
      el('thead', null, el('tr', null, ...['计算机名称', 'IP地址', 'MAC地址', '连接状态', '开始时间', '最后通信', '操作']
        .map((caption) => el('th', {scope: 'col'}, caption)))),
      parts.body);
    parts.block = el('div', {className: 'product'},
      el('div', {className: 'product-head'}, parts.code, parts.name, parts.mode, parts.badges, parts.seats, parts.meter),
      parts.table, parts.empty, parts.folded);
    return parts;
  }

  function rowEntries(pool, product, claims, showAll, query) {
    const code = text(product.code).toUpperCase();
    const entries = [];
    let folded = 0;
    // The window's order: requesting first, then connected.
    for (const station of product.requesting || []) {
      const key = stationKey(station);
      const askedIn = claims.requestPools.get(key + '|' + code) || [pool];
      const heldElsewhere = (claims.holds.get(key) || new Set()).has(code);
      if (!showAll && (heldElsewhere || askedIn[0] !== pool)) { folded += 1; continue; }
      entries.push({key: 'r|' + key, pool, product, station, connected: false,
        stale: typeof station.lastHeardAge === 'number' && station.lastHeardAge > STALE_REQUEST_SECONDS,
        otherPools: showAll ? [] : askedIn.slice(1).map(poolName)});
    }
    for (const station of product.connected || []) {
      entries.push({key: 'c|' + stationKey(station), pool, product, station, connected: true, stale: false, otherPools: []});
    }
    for (const entry of entries) entry.match = matches(entry.station, query);
    return {entries, folded};
  }

  function updateProduct(parts, pool, product, claims, showAll, query) {
    const counts = productCounts(product);
    setText(parts.code, text(product.code));
    setText(parts.name, text(product.name));
    setText(parts.mode, text(product.mode));
    setText(parts.seats, counts.inUse + ' / ' + counts.nodes);
    parts.seats.title = '使用中的节点 / 节点数';
    parts.badges.replaceChildren(...badges(counts));
    parts.fill.style.width = (counts.nodes > 0 ? Math.min(100, 100 * counts.inUse / counts.nodes) : 0) + '%';
    parts.fill.className = 'meter-fill' + (counts.over > 0 ? ' over' : counts.full ? ' full' : '');

    const {entries, folded} = rowEntries(pool, product, claims, showAll, query);
    const seen = new Set();
    const ordered = [];
    for (const entry of entries) {
      let key = entry.key;
      while (seen.has(key)) key += '+';
      seen.add(key);
      if (!parts.rows.has(key)) parts.rows.set(key, newRow());
      const row = parts.rows.get(key);
      updateRow(row, entry);
      row.row.hidden = !entry.match;
      ordered.push(row.row);
    }
    for (const key of [...parts.rows.keys()]) if (!seen.has(key)) parts.rows.delete(key);
    arrange(parts.body, ordered);
    parts.table.hidden = entries.length === 0;
    parts.empty.hidden = entries.length > 0 || folded > 0;
    parts.folded.hidden = folded === 0;
    setText(parts.folded, folded + ' 条申请已折叠（该计算机已在别处连接该产品，或已列在另一服务中）');
    return {matched: entries.filter((entry) => entry.match).length, counts};
  }

  // ---- pool cards ----
  function hintForm(parts) {
    const inputId = parts.domId + '-hint';
    const noteId = parts.domId + '-hint-note';
    const input = el('input', {type: 'text', id: inputId, className: 'hint-text', maxLength: 200,
      placeholder: '输入提示内容', attrs: {'aria-describedby': noteId}});
    const button = el('button', {type: 'submit', className: 'hint-send'}, '发 送');
    const result = el('p', {className: 'hint-result', attrs: {'role': 'status'}});
    const form = el('form', {className: 'hint-form'},
      el('label', {htmlFor: inputId, className: 'hint-label'}, '发送提示'),
      el('div', {className: 'hint-row'}, input, button),
      el('p', {id: noteId, className: 'muted hint-note'},
        '收到提示的计算机：本服务中正在申请连接的计算机（UDP），以及所有服务中已连接的计算机（TCP）。'),
      result);
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      button.disabled = true;
      result.classList.remove('error');
      try {
        const reply = await KvPage.post('/api/hint', {pool: parts.poolId, text: input.value.trim()});
        result.textContent = hintReach(reply);
        input.value = '';
      } catch (error) {
        result.classList.add('error');
        result.textContent = error.message;
      }
      button.disabled = false;
    });
    return form;
  }

  function hintReach(reply) {
    const reached = reply.reached || 0;
    if (typeof reply.byDatagram !== 'number' || typeof reply.byTcp !== 'number') return '已送达' + reached + '台计算机';
    return '已送达' + reached + '台计算机：申请连接的 ' + reply.byDatagram + ' 台（UDP），已连接的 ' +
      reply.byTcp + ' 台（TCP，所有服务）';
  }

  function setCollapsed(parts, folded) {
    if (folded) collapsed.add(parts.poolId); else collapsed.delete(parts.poolId);
    sessionStorage.setItem('kv-collapsed', JSON.stringify([...collapsed]));
    parts.toggle.setAttribute('aria-expanded', String(!folded));
    parts.body.hidden = folded;
    parts.card.classList.toggle('collapsed', folded);
  }

  function newCard(pool) {
    const domId = 'pool-' + (nextDomId++);
    const parts = {poolId: text(pool.id), domId, products: new Map(),
      caption: el('span', {className: 'caption'}), badges: el('span', {className: 'badges'}),
      summary: el('span', {className: 'pool-summary muted'}), list: el('div', {className: 'products'})};
    parts.toggle = el('button', {type: 'button', className: 'pool-toggle',
      attrs: {'aria-expanded': 'true', 'aria-controls': domId + '-body'}}, parts.caption);
    parts.body = el('div', {id: domId + '-body', className: 'pool-body'}, parts.list, hintForm(parts));
    parts.card = el('section', {className: 'pool card', id: domId, dataset: {pool: text(pool.id)},
      attrs: {'aria-labelledby': domId + '-title'}},
      el('div', {className: 'card-head'},
        el('h2', {id: domId + '-title'}, parts.toggle),
        el('span', {className: 'pool-id'}, text(pool.id)), parts.badges, parts.summary),
      parts.body);
    parts.toggle.addEventListener('click', () => setCollapsed(parts, !parts.body.hidden));
    setCollapsed(parts, collapsed.has(parts.poolId));
    return parts;
  }

  function updateCard(parts, pool, claims, showAll, query) {
    setText(parts.caption, poolName(pool));
    parts.badges.replaceChildren(...(pool.draining ? [el('span', {className: 'badge draining', title: '该服务已从配置中删除，节点释放后移除'}, '待移除')] : []));
    let matched = 0;
    const blocks = [];
    const seen = new Set();
    const results = [];
    for (const product of pool.products || []) {
      const code = text(product.code);
      seen.add(code);
      if (!parts.products.has(code)) parts.products.set(code, newProduct());
      const block = parts.products.get(code);
      const result = updateProduct(block, pool, product, claims, showAll, query);
      matched += result.matched;
      results.push({product, counts: result.counts});
      blocks.push(block.block);
    }
    for (const code of [...parts.products.keys()]) if (!seen.has(code)) parts.products.delete(code);
    arrange(parts.list, blocks.length > 0 ? blocks : [el('p', {className: 'muted'}, '该服务没有产品')]);
    setText(parts.summary, query ? '找到 ' + matched + ' 台' : '');
    return {matched, results};
  }

  // ---- the overview strip ----
  function newTile(parts) {
    const tile = {caption: el('span', {className: 'tile-caption'}), id: el('span', {className: 'tile-id'}),
      badges: el('span', {className: 'badges'}), products: el('span', {className: 'tile-products'})};
    tile.link = el('a', {className: 'tile', href: '#' + parts.domId},
      el('span', {className: 'tile-head'}, tile.caption, tile.id, tile.badges), tile.products);
    tile.link.addEventListener('click', () => { if (parts.body.hidden) setCollapsed(parts, false); });
    tile.item = el('li', null, tile.link);
    return tile;
  }

  function updateTile(tile, pool, outcome, query) {
    setText(tile.caption, poolName(pool));
    setText(tile.id, text(pool.id));
    const marks = [];
    if (pool.draining) marks.push(el('span', {className: 'badge draining'}, '待移除'));
    if (query && outcome.matched > 0) marks.push(el('span', {className: 'badge found'}, '找到 ' + outcome.matched));
    tile.badges.replaceChildren(...marks);
    tile.products.replaceChildren(...outcome.results.map(({product, counts}) =>
      el('span', {className: 'tile-product' + (counts.over > 0 ? ' over' : counts.full ? ' full' : '')},
        el('span', {className: 'code'}, text(product.code)), ' ' + counts.inUse + '/' + counts.nodes,
        ...badges(counts))));
    tile.item.classList.toggle('dim', !!query && outcome.matched === 0);
  }

  // ---- the live region: a seat freed ----
  function announceFreedSeats(pools) {
    const seats = new Map();
    for (const pool of pools) {
      for (const product of pool.products || []) {
        for (const station of product.connected || []) {
          seats.set(text(pool.id) + '|' + text(product.code) + '|' + stationKey(station),
            '计算机 ' + shortName(station.host) + ' 已释放服务 ' + poolName(pool) + ' 的 ' + text(product.code) + ' 节点');
        }
      }
    }
    if (previousSeats !== null) {
      const freed = [...previousSeats.keys()].filter((key) => !seats.has(key)).map((key) => previousSeats.get(key));
      if (freed.length > 0) KvPage.announce(freed.join('；'));
    }
    previousSeats = seats;
  }

  function render(status) {
    const pools = status.pools || [];
    const claims = claimsOf(pools);
    const showAll = showAllInput.checked;
    const query = searchQuery();
    const cardNodes = [];
    const tileNodes = [];
    const seen = new Set();
    let matched = 0;
    for (const pool of pools) {
      const id = text(pool.id);
      seen.add(id);
      if (!cards.has(id)) { cards.set(id, newCard(pool)); tiles.set(id, newTile(cards.get(id))); }
      const outcome = updateCard(cards.get(id), pool, claims, showAll, query);
      updateTile(tiles.get(id), pool, outcome, query);
      matched += outcome.matched;
      cardNodes.push(cards.get(id).card);
      tileNodes.push(tiles.get(id).item);
    }
    for (const id of [...cards.keys()]) if (!seen.has(id)) { cards.delete(id); tiles.delete(id); }
    arrange(document.getElementById('pools'), cardNodes.length > 0 ? cardNodes : [el('p', {className: 'muted card'}, '没有服务')]);
    arrange(document.getElementById('overview'), tileNodes);
    const refresh = status.refresh || {};
    setText(document.getElementById('overview-scan'), '上次刷新 ' + (refresh.lastScanEnd ? localTime(refresh.lastScanEnd) : '尚未刷新'));
    setText(document.getElementById('search-result'), query ? (matched > 0 ? '找到 ' + matched + ' 条' : '没有找到') : '');
    announceFreedSeats(pools);
  }

  function renderAgain() {
    const status = KvPage.status();
    if (status) render(status);
  }
  searchInput.addEventListener('input', renderAgain);
  showAllInput.addEventListener('change', renderAgain);
  KvPage.onStatus(render);
})();

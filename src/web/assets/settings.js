// The 设置 panel: each pool's caption (服务名称), password and MAC allow-list, and a note per
// computer (备注: whom it belongs to). Everything is built as DOM nodes with textContent: names,
// MACs and notes come from workstations and administrators and are never read as HTML. A
// password is only ever sent, never shown: the server tells whether one is set.
'use strict';

(function () {
  const panel = document.getElementById('tab-settings');
  if (!panel) return;
  const csrfToken = document.querySelector('meta[name="csrf-token"]').content;
  const BAD_MAC = 'MAC地址格式不正确，应为六组十六进制数，如00-1A-2B-3C-4D-5E!';

  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(props || {})) {
      if (key === 'for') node.htmlFor = value;
      else if (key.startsWith('aria-')) node.setAttribute(key, value);
      else node[key] = value;
    }
    for (const child of children) {
      if (child !== null && child !== undefined) node.append(child);
    }
    return node;
  }

  function text(value) {
    return value === null || value === undefined ? '' : String(value);
  }

  // "aa:bb:cc:dd:ee:ff", "AABBCCDDEEFF" -> "AA-BB-CC-DD-EE-FF"; null when it is no MAC address.
  function normalMac(value) {
    const typed = text(value).trim();
    let digits = null;
    if (/^[0-9a-fA-F]{12}$/.test(typed)) digits = typed;
    else if (/^[0-9a-fA-F]{2}([-:][0-9a-fA-F]{2}){5}$/.test(typed)) digits = typed.replace(/[-:]/g, '');
    if (!digits) return null;
    return digits.toUpperCase().match(/../g).join('-');
  }

  // ---- requests: the same session, CSRF token and same-origin rules as every page action ----
  async function request(path, fields) {
    const options = {credentials: 'same-origin', cache: 'no-store'};
    if (fields) {
      options.method = 'POST';
      options.body = new URLSearchParams(fields);
      options.headers = {'X-CSRF-Token': csrfToken};
    }
    const response = await fetch(path, options);
    if (response.status === 401) { location.assign('/login'); throw new Error('请先登录'); }
    let reply = {};
    try { reply = await response.json(); } catch (e) { reply = {}; }
    if (!response.ok || (fields && !reply.ok)) throw new Error(reply.error || ('请求失败 (' + response.status + ')'));
    return reply;
  }

  // ---- the window's question box: 是 / 否, 否 by default ----
  const dialog = el('dialog', {id: 'settings-confirm', 'aria-labelledby': 'settings-confirm-caption'});
  const question = el('p', {id: 'settings-confirm-text'});
  const yes = el('button', {type: 'button', className: 'danger'}, '是');
  const no = el('button', {type: 'button', className: 'quiet'}, '否');
  dialog.append(el('h2', {id: 'settings-confirm-caption'}, '提示'), question,
    el('div', {className: 'dialog-buttons'}, no, yes));
  document.body.append(dialog);
  let onYes = null;
  function ask(message, action) {
    question.textContent = message;
    onYes = action;
    dialog.showModal();
    no.focus();
  }
  no.addEventListener('click', () => { onYes = null; dialog.close(); });
  yes.addEventListener('click', () => {
    const action = onYes;
    onYes = null;
    dialog.close();
    if (action) action();
  });

  // A line beside a form that says what happened to it, read out politely.
  function outcomeLine() {
    return el('p', {className: 'settings-outcome', role: 'status'});
  }
  function tell(line, message, isError) {
    line.textContent = message;
    line.classList.toggle('error', !!isError);
  }

  // Runs one change; the panel is drawn again, keeping the focus where it was.
  async function change(line, path, fields, done) {
    try {
      const reply = await request(path, fields);
      await load();
      tell(document.getElementById(line.id) || line, reply.message || done);
    } catch (error) {
      tell(line, error.message, true);
    }
  }

  // ---- one pool ----
  function captionForm(pool, at) {
    const id = 'settings-caption-' + at;
    const input = el('input', {id, type: 'text', value: text(pool.caption), maxLength: 200, autocomplete: 'off'});
    const line = outcomeLine();
    line.id = id + '-outcome';
    const form = el('form', {className: 'settings-row'},
      el('label', {for: id}, '服务名称:'), input, el('button', {type: 'submit'}, '保 存'), line);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      change(line, '/api/settings/caption', {pool: pool.id, caption: input.value.trim()}, '服务名称已保存');
    });
    return form;
  }

  function passwordForm(pool, at) {
    const id = 'settings-password-' + at;
    const input = el('input', {id, type: 'password', autocomplete: 'new-password', 'aria-describedby': id + '-state'});
    const state = el('span', {id: id + '-state', className: 'settings-note'},
      pool.hasPassword ? '已设置密码。输入新密码后按“确定”保存；保存空密码即取消密码' :
        '未设置密码。输入新密码后按“确定”保存');
    const line = outcomeLine();
    line.id = id + '-outcome';
    const form = el('form', {className: 'settings-row'},
      el('label', {for: id}, '密码设置:'), input, el('button', {type: 'submit'}, '确定'), state, line);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const password = input.value.trim();
      input.value = '';
      change(line, '/api/settings/password', {pool: pool.id, password}, password ? '密码已保存' : '密码已取消');
    });
    return form;
  }

  function macGroup(pool, at, stations) {
    const id = 'settings-mac-' + at;
    const line = outcomeLine();
    line.id = id + '-outcome';
    const input = el('input', {id, type: 'text', placeholder: '如 00-1A-2B-3C-4D-5E', autocomplete: 'off', spellcheck: false});
    const form = el('form', {className: 'settings-row'},
      el('label', {for: id}, 'MAC地址:'), input, el('button', {type: 'submit'}, '添  加'));
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const typed = input.value.trim();
      if (!typed) return;
      const mac = normalMac(typed);
      if (!mac) { tell(line, BAD_MAC, true); return; }
      input.value = mac;
      if ((pool.macs || []).some((listed) => normalMac(listed) === mac || listed === mac)) {
        tell(line, 'MAC地址 ' + mac + ' 已在列表中');
        return;
      }
      change(line, '/api/settings/mac', {pool: pool.id, action: 'add', mac}, '已添加MAC地址 ' + mac);
    });

    // A connected (or requesting) computer's MAC, picked instead of typed.
    const pickId = id + '-pick';
    const pick = el('select', {id: pickId});
    pick.append(el('option', {value: ''}, '选择计算机……'));
    for (const station of stations) {
      pick.append(el('option', {value: station.mac}, text(station.host) + '（' + text(station.ip) + '）' + station.mac));
    }
    pick.addEventListener('change', () => { if (pick.value) { input.value = pick.value; input.focus(); } });
    const picker = el('div', {className: 'settings-row'},
      el('label', {for: pickId}, '从已连接的计算机添加:'), pick);

    const rows = el('tbody');
    for (const mac of pool.macs || []) {
      const remove = el('button', {type: 'button', className: 'danger small', 'aria-label': '删除MAC地址 ' + mac}, '删除');
      remove.addEventListener('click', () => ask('确定要删除MAC地址“' + mac + '”吗？', () =>
        change(line, '/api/settings/mac', {pool: pool.id, action: 'remove', mac}, '已删除MAC地址 ' + mac)));
      rows.append(el('tr', null, el('td', {className: 'mac'}, mac), el('td', {className: 'row-action'}, remove)));
    }
    const list = (pool.macs || []).length === 0 ?
      el('p', {className: 'settings-note'}, '列表为空：所有计算机都可以连接。添加后只有列表中的计算机可以连接。') :
      el('table', {className: 'settings-macs'},
        el('caption', {className: 'settings-note'}, '只有列表中的计算机可以连接'),
        el('thead', null, el('tr', null, el('th', {scope: 'col'}, 'MAC地址'), el('th', {scope: 'col'}, '操作'))),
        rows);
    return el('fieldset', {className: 'settings-group'}, el('legend', null, 'MAC地址管理'),
      form, stations.length ? picker : null, line, list);
  }

  function poolCard(pool, at, stations) {
    const title = el('h2', {id: 'settings-pool-' + at}, text(pool.caption) || text(pool.id));
    return el('section', {className: 'card', 'aria-labelledby': title.id},
      el('div', {className: 'card-head'}, title, el('span', {className: 'pool-id'}, text(pool.id))),
      captionForm(pool, at), passwordForm(pool, at), macGroup(pool, at, stations));
  }

  // ---- notes ----
  function noteRow(station, at) {
    const id = 'settings-note-' + at;
    const input = el('input', {id, type: 'text', value: text(station.note), maxLength: 200, placeholder: '如 张伟，造价部'});
    const line = outcomeLine();
    line.id = id + '-outcome';
    const save = el('button', {type: 'button', className: 'small'}, '保 存');
    save.addEventListener('click', () => change(line, '/api/note', {mac: station.mac, note: input.value.trim()}, '备注已保存'));
    input.addEventListener('keydown', (event) => { if (event.key === 'Enter') save.click(); });
    return el('tr', null,
      el('td', {className: 'host'}, text(station.host)),
      el('td', null, text(station.ip)),
      el('td', {className: 'mac'}, station.mac),
      el('td', null, el('label', {for: id, className: 'settings-hidden-label'}, text(station.host) + ' 的备注'), input, line),
      el('td', {className: 'row-action'}, save));
  }

  function notesCard(stations) {
    const title = el('h2', {id: 'settings-notes-title'}, '计算机备注');
    const card = el('section', {className: 'card', 'aria-labelledby': title.id},
      el('div', {className: 'card-head'}, title),
      el('p', {className: 'settings-note'}, '备注写明计算机属于谁（用户、部门），按MAC地址保存，显示在连接列表和服务器窗口中。'));
    if (stations.length) {
      card.append(el('div', {className: 'table-wrap'}, el('table', {className: 'settings-notes'},
        el('thead', null, el('tr', null, el('th', {scope: 'col'}, '计算机名称'), el('th', {scope: 'col'}, 'IP地址'),
          el('th', {scope: 'col'}, 'MAC地址'), el('th', {scope: 'col'}, '备注'), el('th', {scope: 'col'}, '操作'))),
        el('tbody', null, ...stations.map(noteRow)))));
    } else {
      card.append(el('p', {className: 'settings-note'}, '当前没有计算机连接。'));
    }
    // A computer that is not connected now: by its MAC.
    const macId = 'settings-note-mac';
    const noteId = 'settings-note-text';
    const mac = el('input', {id: macId, type: 'text', placeholder: '如 00-1A-2B-3C-4D-5E', autocomplete: 'off', spellcheck: false});
    const note = el('input', {id: noteId, type: 'text', maxLength: 200, placeholder: '留空即删除备注'});
    const line = outcomeLine();
    line.id = 'settings-note-outcome';
    const form = el('form', {className: 'settings-row'},
      el('label', {for: macId}, 'MAC地址:'), mac, el('label', {for: noteId}, '备注:'), note,
      el('button', {type: 'submit'}, '保 存'), line);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const normal = normalMac(mac.value);
      if (!normal) { tell(line, BAD_MAC, true); return; }
      change(line, '/api/note', {mac: normal, note: note.value.trim()}, '备注已保存');
    });
    card.append(form);
    return card;
  }

  // Every computer of the status once, by MAC: connected ones first.
  function stationsOf(status) {
    const seen = new Map();
    for (const list of ['connected', 'requesting']) {
      for (const pool of status.pools || []) {
        for (const product of pool.products || []) {
          for (const station of product[list] || []) {
            const mac = normalMac(station.mac);
            if (mac && !seen.has(mac)) seen.set(mac, Object.assign({}, station, {mac}));
          }
        }
      }
    }
    return Array.from(seen.values());
  }

  async function load() {
    const focused = panel.contains(document.activeElement) ? document.activeElement.id : '';
    let settings;
    let status;
    try {
      [settings, status] = await Promise.all([request('/api/settings'), request('/api/status')]);
    } catch (error) {
      panel.replaceChildren(el('p', {className: 'warning', role: 'alert'}, error.message));
      return;
    }
    const stations = stationsOf(status);
    const pools = settings.pools || [];
    panel.replaceChildren(
      el('p', {className: 'settings-note'}, '密码和MAC地址在工作站下次连接时生效；服务名称在重启服务程序后生效。'),
      ...(pools.length ? pools.map((pool, at) => poolCard(pool, at, stations)) : [el('p', {className: 'card'}, '没有服务')]),
      notesCard(stations));
    const again = focused && document.getElementById(focused);
    if (again) again.focus();
  }

  // The page's tabs tell a panel when it is shown: the settings are read afresh each time.
  panel.addEventListener('tabshow', load);
})();

#!/usr/bin/env python3
"""The administration web page in a real browser (headless chromium through selenium).

Runs against kvweb-demo (a web server over a fake service with a workstation named
<img src=x onerror=alert(1)>) or, with --url and --password, against a running server.
Exit status: 0 passed, 1 failed, 77 skipped (no chromium, chromedriver or selenium here).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
HOSTILE = '<img src=x onerror=alert(1)>'
PASSWORD = 'browser-test-password'

try:
    from selenium import webdriver
    from selenium.common.exceptions import (NoAlertPresentException, NoSuchElementException,
                                            StaleElementReferenceException, TimeoutException)
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:  # pragma: no cover - depends on the machine
    # Debian's python3-selenium belongs to the system's interpreter; another python3 first on
    # PATH (pyenv, a venv) does not see it.
    if os.path.exists('/usr/bin/python3') and os.path.realpath(sys.executable) != os.path.realpath('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    webdriver = None


def find_browser():
    """(chromium, chromedriver) paths, or None when either is missing."""
    browser = shutil.which('chromium') or shutil.which('chromium-browser')
    driver = shutil.which('chromedriver') or ('/usr/bin/chromedriver' if os.path.exists('/usr/bin/chromedriver') else None)
    if webdriver is None or not browser or not driver:
        return None
    return browser, driver


def start_demo(demo, password):
    """Starts kvweb-demo on a free loopback port; returns (process, url, home)."""
    home = tempfile.mkdtemp(prefix='kvweb-browser-')
    process = subprocess.Popen([demo, '--home', home, '--password', password],
                               stdout=subprocess.PIPE, text=True)
    url = process.stdout.readline().strip()
    if not url.startswith('http://127.'):
        process.kill()
        raise RuntimeError('kvweb-demo did not start: ' + repr(url))
    return process, url, home


def stop_demo(process, home):
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
    shutil.rmtree(home, ignore_errors=True)


def make_driver(paths, width=1280, height=900):
    browser, driver = paths
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                '--lang=zh-CN', '--window-size=%d,%d' % (width, height), '--hide-scrollbars'):
        options.add_argument(arg)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service(driver), options=options)


def wait(driver, condition, what, seconds=20):
    try:
        # Elements are replaced while the page loads or re-renders: look again.
        return WebDriverWait(driver, seconds, ignored_exceptions=(
            NoSuchElementException, StaleElementReferenceException)).until(lambda d: condition(d))
    except TimeoutException:
        raise AssertionError('timed out waiting for ' + what)


def login(driver, url, password):
    driver.get(url)
    wait(driver, lambda d: d.find_elements(By.ID, 'password'), 'the login form')
    driver.find_element(By.ID, 'password').send_keys(password)
    driver.find_element(By.ID, 'login-button').click()


def host_cells(driver):
    return [cell.text for cell in driver.find_elements(By.CSS_SELECTOR, '#pools td.host')]


def assert_no_alert(driver):
    try:
        text = driver.switch_to.alert.text
    except NoAlertPresentException:
        return
    raise AssertionError('a script ran from workstation data: alert ' + repr(text))


def notice_text(driver):
    notice = driver.find_element(By.ID, 'notice')
    return notice.text if notice.is_displayed() else ''


def post_from_page(driver, path, with_token):
    """POSTs from the page's own context; returns the HTTP status."""
    return driver.execute_async_script('''
        const [path, withToken, done] = arguments;
        const headers = withToken ? {'X-CSRF-Token': document.querySelector('meta[name="csrf-token"]').content} : {};
        fetch(path, {method: 'POST', headers, credentials: 'same-origin'}).then(r => done(r.status), () => done(-1));
    ''', path, with_token)


def check_wrong_password(driver, url):
    login(driver, url, 'not the password')
    wait(driver, lambda d: '密码错误' in d.find_element(By.ID, 'login-message').text, 'the wrong-password message')
    assert '/api/status' not in driver.current_url
    status = driver.execute_async_script(
        "fetch('/api/status').then(r => arguments[0](r.status), () => arguments[0](-1));")
    assert status == 401, 'status without a login answered %r' % status


def visible_hosts(driver, pool):
    return [cell.text for cell in driver.find_elements(By.CSS_SELECTOR, 'section.pool[data-pool="%s"] td.host' % pool)
            if cell.text]


def check_overview_and_updates(driver):
    """The overview strip, search, folded requests, tabs and a place kept across updates."""
    tiles = driver.find_elements(By.CSS_SELECTOR, '#overview .tile')
    assert len(tiles) == 5, 'one overview tile per pool: %d' % len(tiles)
    strip = driver.find_element(By.ID, 'overview').text
    for mark in ('已满', '超出 1', '待移除', 'QD 2/20'):
        assert mark in strip, 'the overview lacks %r: %r' % (mark, strip)
    alerts = driver.find_element(By.ID, 'alerts')
    assert alerts.is_displayed() and len(alerts.find_elements(By.TAG_NAME, 'li')) == 2, 'the alert banner'

    # 设计-01 holds QD in P03: its QD requests in P01 and P05 are folded. PC-3's request is
    # listed once, in P01, naming P05 as the other pool it could use.
    wait(driver, lambda d: '设计-01' in visible_hosts(d, 'P03'), 'the connected 设计-01 in P03')
    assert '设计-01' not in visible_hosts(driver, 'P01'), 'an echo request is shown'
    assert 'PC-3' not in visible_hosts(driver, 'P05'), 'a request is shown twice'
    pc3 = driver.find_element(By.CSS_SELECTOR, 'section.pool[data-pool="P01"] tr.requesting')
    assert '也可用：培训室服务器' in pc3.text, pc3.text
    assert driver.find_element(By.CSS_SELECTOR, 'section.pool[data-pool="P05"] .folded').is_displayed()
    driver.find_element(By.ID, 'show-all-requests').click()
    wait(driver, lambda d: '设计-01' in visible_hosts(d, 'P01') and 'PC-3' in visible_hosts(d, 'P05'),
         'every request shown')
    driver.find_element(By.ID, 'show-all-requests').click()
    # A request not renewed for more than 20 s is marked stale.
    stale = driver.find_element(By.CSS_SELECTOR, 'section.pool[data-pool="P03"] tr.stale-request')
    assert '新人-PC' in stale.text and '已过期' in stale.text, stale.text

    # Search by MAC (either separator) keeps only that computer's row.
    search = driver.find_element(By.ID, 'station-search')
    search.send_keys('ee:07')
    wait(driver, lambda d: [h for p in ('P01', 'P02', 'P03', 'P04', 'P05') for h in visible_hosts(d, p)] == ['设计-02'],
         'only 设计-02 left by the search')
    search.send_keys(Keys.BACKSPACE * 5)
    wait(driver, lambda d: 'PC-3' in visible_hosts(d, 'P01'), 'the rows back after the search')

    # Focus stays on a row's button while the page takes new status every second.
    button = driver.find_element(By.CSS_SELECTOR, 'section.pool[data-pool="P02"] button.release')
    driver.execute_script('arguments[0].focus()', button)
    time.sleep(2.5)
    assert driver.switch_to.active_element == button, 'the focus was lost by an update'

    # A collapsed pool stays collapsed; its tile opens it again.
    toggle = driver.find_element(By.CSS_SELECTOR, 'section.pool[data-pool="P04"] .pool-toggle')
    toggle.click()
    time.sleep(1.5)
    assert toggle.get_attribute('aria-expanded') == 'false'
    assert not driver.find_element(By.CSS_SELECTOR, 'section.pool[data-pool="P04"] .pool-body').is_displayed()
    driver.find_elements(By.CSS_SELECTOR, '#overview .tile')[3].click()
    wait(driver, lambda d: toggle.get_attribute('aria-expanded') == 'true', 'the tile to open its pool')

    # Tabs: one selected, arrow keys move between them.
    pools_tab = driver.find_element(By.ID, 'tab-button-pools')
    assert pools_tab.get_attribute('aria-selected') == 'true'
    pools_tab.click()
    driver.switch_to.active_element.send_keys(Keys.ARROW_RIGHT)
    wait(driver, lambda d: d.find_element(By.ID, 'tab-button-history').get_attribute('aria-selected') == 'true',
         'the arrow key to select the next tab')
    assert driver.find_element(By.ID, 'tab-history').is_displayed()
    assert not driver.find_element(By.ID, 'tab-pools').is_displayed()
    driver.switch_to.active_element.send_keys(Keys.ARROW_LEFT)
    wait(driver, lambda d: pools_tab.get_attribute('aria-selected') == 'true', 'the pools tab again')


def check_page(driver, url, password):
    login(driver, url, password)
    # The first status comes with the page: its rows are there before the first poll.
    assert HOSTILE in host_cells(driver), 'the page came without its first status'
    wait(driver, lambda d: HOSTILE in host_cells(d), 'the hostile workstation name shown as text')
    assert_no_alert(driver)
    assert not driver.find_elements(By.CSS_SELECTOR, '#pools img'), 'workstation data became an <img>'
    # A long computer name is cut, the whole name on hover.
    long_name = '长名称-' + 'W' * (255 - 10)
    wait(driver, lambda d: any(span.get_attribute('title') == long_name and span.text.endswith('…')
                               and len(span.text) == 41
                               for span in d.find_elements(By.CSS_SELECTOR, '#pools td.host span.cut')),
         'the long computer name cut, whole on hover')
    # The page renders the status afresh every second: every look at it goes through wait().
    wait(driver, lambda d: d.find_element(By.ID, 'listen-state').text == '已启动', 'the listening state')
    check_overview_and_updates(driver)

    # Free a seat: the confirmation names the workstation; the row goes away.
    def click_release(d):
        for row in d.find_elements(By.CSS_SELECTOR, '#pools tr'):
            cells = row.find_elements(By.CSS_SELECTOR, 'td.host')
            if cells and cells[0].text == '财务室-PC':
                row.find_element(By.CSS_SELECTOR, 'button.release').click()
                return True
        return False
    wait(driver, click_release, 'the release button of 财务室-PC')
    dialog = driver.find_element(By.ID, 'confirm-dialog')
    wait(driver, lambda d: dialog.is_displayed(), 'the confirmation')
    assert '财务室-PC' in driver.find_element(By.ID, 'confirm-text').text
    driver.find_element(By.ID, 'confirm-ok').click()
    wait(driver, lambda d: '财务室-PC' not in host_cells(d), 'the freed workstation to leave the list')
    wait(driver, lambda d: '已断开' in notice_text(d), 'the release notice')
    wait(driver, lambda d: '财务室-PC' in d.find_element(By.ID, 'announcer').get_attribute('textContent'),
         'the freed seat read out by the live region')

    # A hint says whom it reached, next to the card it was sent from: P01's requesting computers
    # by datagram (PC-3 and 设计-01), the connected computers of every pool over TCP.
    card = driver.find_element(By.CSS_SELECTOR, 'section.pool[data-pool="P01"]')
    assert '所有服务中已连接的计算机' in card.find_element(By.CSS_SELECTOR, '.hint-note').text
    card.find_element(By.CSS_SELECTOR, 'input.hint-text').send_keys('请保存文件，服务器将重启')
    card.find_element(By.CSS_SELECTOR, 'button.hint-send').click()
    wait(driver, lambda d: '已送达8台计算机：申请连接的 2 台（UDP），已连接的 6 台（TCP，所有服务）'
         in card.find_element(By.CSS_SELECTOR, '.hint-result').text, 'the hint reply beside its card')

    # Actions without the CSRF token are refused, with it they pass.
    assert post_from_page(driver, '/api/refresh', False) == 403, 'refresh without a CSRF token was not refused'
    assert post_from_page(driver, '/api/refresh', True) == 200

    # History: a chart per product with its node count as a line, titled with the pool's caption,
    # named for screen readers and with a table of its numbers; refusals as bars; events as text.
    driver.find_element(By.ID, 'tab-button-history').click()
    wait(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, '#usage-chart svg path.line')) == 3, 'the usage charts')
    first = driver.find_element(By.CSS_SELECTOR, '#usage-chart figure')
    assert first.find_element(By.CSS_SELECTOR, 'figcaption').text.startswith('Tallyra服务器_1 · QD 清单计价')
    assert first.find_elements(By.CSS_SELECTOR, 'svg line.capacity'), 'no node-count line'
    assert '节点数 20' in first.find_element(By.CSS_SELECTOR, 'svg').get_attribute('aria-label')
    assert '12-13' in first.find_element(By.CSS_SELECTOR, 'svg').text, 'no dates on the hour axis'
    first.find_element(By.CSS_SELECTOR, 'summary').click()
    rows = first.find_elements(By.CSS_SELECTOR, 'table.data-table tbody tr')
    assert len(rows) == 24 and rows[-1].text.startswith('2026-12-13 10:00'), 'the chart table: %d rows' % len(rows)
    wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, '#refusal-chart svg rect.bar'), 'the refusal chart')
    # The history filters take dates; the download link follows them.
    assert driver.find_element(By.ID, 'filter-since').get_attribute('type') == 'date'
    assert 'since=' in driver.find_element(By.ID, 'csv-link').get_attribute('href')
    wait(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, '#event-table tbody tr')) > 0, 'the event table')
    events = driver.find_element(By.ID, 'event-table').text
    assert HOSTILE in events, 'hostile name missing from the event table'
    assert not driver.find_elements(By.CSS_SELECTOR, '#event-table img')
    assert_no_alert(driver)

    # Our own page keeps to its Content-Security-Policy: the browser reports no violation.
    violations = [entry['message'] for entry in driver.get_log('browser')
                  if 'Content Security Policy' in entry['message'] or 'Refused to' in entry['message']]
    assert not violations, 'CSP violations: %r' % violations


def check_settings(driver):
    """The 设置 panel: labelled fields, a caption saved, a MAC added by picking a connected
    workstation and removed after the window's question, a note that the status then carries."""
    driver.find_element(By.ID, 'tab-button-settings').click()
    wait(driver, lambda d: d.find_element(By.ID, 'settings-caption-0').is_displayed(), 'the settings panel')
    assert not driver.find_element(By.ID, 'tab-pools').is_displayed(), 'the pools stayed in view'
    unlabelled = driver.execute_script(
        "return Array.from(document.querySelectorAll('#tab-settings input, #tab-settings select'))"
        ".filter(e => e.labels.length === 0).map(e => e.id);")
    assert not unlabelled, 'fields without a label: %r' % unlabelled
    assert not driver.find_elements(By.CSS_SELECTOR, '#tab-settings img'), 'workstation data became an <img>'

    def submit_form_of(field_id):
        driver.find_element(By.XPATH, '//*[@id="%s"]/ancestor::form//button[@type="submit"]' % field_id).click()

    def outcome(field_id):
        return driver.find_element(By.ID, field_id + '-outcome').text

    caption = driver.find_element(By.ID, 'settings-caption-0')
    caption.clear()
    caption.send_keys('一楼造价部')
    submit_form_of('settings-caption-0')
    wait(driver, lambda d: '服务名称已保存' in outcome('settings-caption-0'), 'the caption saved')
    wait(driver, lambda d: d.find_element(By.ID, 'settings-pool-0').text == '一楼造价部', 'the new caption')

    # A MAC that is no MAC is refused with the window's words, before anything is sent.
    driver.find_element(By.ID, 'settings-mac-0').send_keys('PC-1')
    submit_form_of('settings-mac-0')
    wait(driver, lambda d: 'MAC地址格式不正确' in outcome('settings-mac-0'), 'the refusal of a bad MAC')

    picked = 'AA-BB-CC-DD-EE-01'  # the workstation with the hostile name
    Select(driver.find_element(By.ID, 'settings-mac-0-pick')).select_by_value(picked)
    assert driver.find_element(By.ID, 'settings-mac-0').get_attribute('value') == picked
    submit_form_of('settings-mac-0')
    listed = '#tab-settings table.settings-macs td.mac'
    wait(driver, lambda d: [c.text for c in d.find_elements(By.CSS_SELECTOR, listed)] == [picked], 'the MAC listed')

    driver.find_element(By.CSS_SELECTOR, 'button[aria-label="删除MAC地址 %s"]' % picked).click()
    dialog = driver.find_element(By.ID, 'settings-confirm')
    wait(driver, lambda d: dialog.is_displayed(), 'the question before a MAC goes')
    assert driver.find_element(By.ID, 'settings-confirm-text').text == '确定要删除MAC地址“%s”吗？' % picked
    assert driver.switch_to.active_element.text == '否', 'the question does not default to 否'
    dialog.find_element(By.CSS_SELECTOR, 'button.danger').click()
    wait(driver, lambda d: not d.find_elements(By.CSS_SELECTOR, listed), 'the MAC removed')

    # A note on the same workstation; the status carries it.
    def note_row(d):
        for row in d.find_elements(By.CSS_SELECTOR, '#tab-settings table.settings-notes tbody tr'):
            if row.find_element(By.CSS_SELECTOR, 'td.mac').text == picked:
                return row
        return None
    row = wait(driver, note_row, 'the note row of ' + picked)
    row.find_element(By.CSS_SELECTOR, 'input').send_keys('财务室 王芳')
    row.find_element(By.CSS_SELECTOR, 'button').click()

    def status_note(d):
        return d.execute_async_script(
            "const [mac, done] = arguments;"
            "fetch('/api/status').then(r => r.json()).then(s => {"
            "  for (const p of s.pools) for (const q of p.products) for (const w of q.connected)"
            "    if (w.mac === mac) return done(w.note || '');"
            "  done('');"
            "}, () => done(''));", picked)
    wait(driver, lambda d: status_note(d) == '财务室 王芳', 'the note in the status')
    assert_no_alert(driver)
    violations = [entry['message'] for entry in driver.get_log('browser')
                  if 'Content Security Policy' in entry['message'] or 'Refused to' in entry['message']]
    assert not violations, 'CSP violations: %r' % violations


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--demo', help='the kvweb-demo program')
    parser.add_argument('--url', help='a running server instead of the demo')
    parser.add_argument('--password', default=PASSWORD)
    args = parser.parse_args()

    paths = find_browser()
    if paths is None:
        print('SKIP: chromium, chromedriver or python3-selenium is not installed')
        return SKIP
    process = home = None
    url = args.url
    if not url:
        process, url, home = start_demo(args.demo, args.password)
    driver = make_driver(paths)
    try:
        check_wrong_password(driver, url)
        driver.delete_all_cookies()
        check_page(driver, url, args.password)
        if not args.url:  # it changes settings: only against the demo's fake service
            check_settings(driver)
        print('browser test passed against', url)
        return 0
    except Exception as error:  # every failure: say it and keep a picture
        print('FAIL:', repr(error) if not isinstance(error, AssertionError) else error, file=sys.stderr)
        shot = os.path.join(tempfile.gettempdir(), 'kvweb-browser-failure.png')
        driver.save_screenshot(shot)
        print('screenshot of the failure:', shot, file=sys.stderr)
        return 1
    finally:
        driver.quit()
        if process:
            stop_demo(process, home)


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""The administration web page of a real kvserverd, in a real browser (headless chromium).

Starts kvserverd on a temporary program folder on loopback (free ports, the web password set
with `kvserverctl web-password` from standard input) and real workstations with `kvclient
session`, then in the browser: logs in, sees a workstation named <img src=x onerror=alert(1)>
shown as text, frees its seat with confirmation and sees that kvclient's connection end, sends a
hint that a second kvclient session shows and the page counts, and is refused an action without
its CSRF token.
Exit status: 0 passed, 1 failed, 77 skipped (no chromium, chromedriver or selenium here).
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# Importing it re-runs this script under Debian's interpreter when selenium is missing here.
import browser_test as page  # noqa: E402
from browser_test import HOSTILE, SKIP  # noqa: E402

By = getattr(page, 'By', None)  # None only where the browser test is skipped

PASSWORD = 'real-server-password'
# The TCP link carries single-byte text: an ASCII hint arrives as typed.
HINT = 'save your files, the server restarts at noon'
POOLS = r'''{
  "pools": [
    { "id": "P02", "serial": "SN-0002", "description": "*{SA|造价审计|专业版}",
      "products": [ { "code": "SA", "nodes": 30,
                      "info": "{SA\u0001P02\u0001SN-0002\u0001专业版\u00010\u0001}" } ] }
  ]
}
'''


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Program:
    """A program in the background whose output lines are collected as they come."""

    def __init__(self, args, stderr_file=None):
        self.lines = []
        self.stderr_file = stderr_file
        self.process = subprocess.Popen(
            args, stdout=subprocess.PIPE, text=True, errors='replace',
            stderr=open(stderr_file, 'w') if stderr_file else subprocess.DEVNULL)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip('\n'))

    def wait_line(self, predicate, what, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if any(predicate(line) for line in list(self.lines)):
                return
            if self.process.poll() is not None and not self._reader.is_alive():
                break
            time.sleep(0.05)
        raise AssertionError('timed out waiting for %s; output: %r; errors: %r'
                             % (what, self.lines, self.errors()))

    def errors(self):
        if not self.stderr_file or not os.path.exists(self.stderr_file):
            return ''
        with open(self.stderr_file, errors='replace') as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class RealServer:
    """kvserverd on a temporary folder, with its web page on a free loopback port."""

    def __init__(self, server, ctl):
        # Short, under /tmp: the control socket's path must fit in sun_path.
        self.home = tempfile.mkdtemp(prefix='kvwebreal-', dir='/tmp')
        self.udp, self.tcp, self.web = (free_port(socket.SOCK_DGRAM), free_port(socket.SOCK_STREAM),
                                        free_port(socket.SOCK_STREAM))
        cfg = os.path.join(self.home, 'cfg')
        os.makedirs(cfg)
        with open(os.path.join(cfg, 'cfg.ini'), 'w', encoding='gbk') as f:
            f.write('[ServerParameter]\nUdpPort=%d\nTCPPort=%d\nRefreshTime=0\n'
                    '[ServerIP]\nAddress=127.0.0.1\n[WebAdmin]\nPort=%d\n'
                    % (self.udp, self.tcp, self.web))
        with open(os.path.join(cfg, 'pools.json'), 'w', encoding='utf-8') as f:
            f.write(POOLS)
        subprocess.run([ctl, '--home', self.home, 'web-password'], input=PASSWORD + '\n',
                       text=True, check=True, capture_output=True, timeout=30)
        self.url = 'http://127.0.0.1:%d/' % self.web
        self.program = Program([server, '--home', self.home], os.path.join(self.home, 'stderr.txt'))
        self.program.wait_line(lambda line: line.startswith('kvserverd: serving'), 'the serving line', 20)
        self._wait_for_web()

    def _wait_for_web(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                urllib.request.urlopen(self.url + 'login', timeout=2).read()
                return
            except OSError:
                time.sleep(0.1)
        raise AssertionError('the web page did not start: ' + self.program.errors())

    def stop(self):
        self.program.stop()
        shutil.rmtree(self.home, ignore_errors=True)


def start_session(client, server, name, stderr_file):
    """A kvclient session holding P02 SA under computer name `name`. kvclient cannot choose its
    source address: both sessions are 127.0.0.1, one after the other."""
    session = Program([client, 'session', '--server', '127.0.0.1', '--port', str(server.tcp),
                       '--pool', 'P02', '--code', 'SA', '--name', name,
                       '--mac', 'AA-AA-AA-AA-AA-02', '--timeout', '10'], stderr_file)
    session.wait_line(lambda line: line.startswith('holding the connection'), name + ' connected')
    return session


def release_row(driver, host):
    """Clicks the release button of the row showing `host`; whether there was one."""
    for row in driver.find_elements(By.CSS_SELECTOR, '#pools tr'):
        cells = row.find_elements(By.CSS_SELECTOR, 'td.host')
        if cells and cells[0].text == host:
            row.find_element(By.CSS_SELECTOR, 'button.release').click()
            return True
    return False


def check_real_server(driver, server, client):
    url = server.url
    page.check_wrong_password(driver, url)
    driver.delete_all_cookies()
    page.login(driver, url, PASSWORD)

    # A workstation's hostile name is shown as text: no element made of it, no script run.
    hostile = start_session(client, server, HOSTILE, os.path.join(server.home, 'hostile.err'))
    page.wait(driver, lambda d: HOSTILE in page.host_cells(d), 'the hostile workstation shown as text')
    page.assert_no_alert(driver)
    assert not driver.find_elements(By.CSS_SELECTOR, '#pools img'), 'workstation data became an <img>'

    # Freeing its seat asks first, naming the workstation; then the kvclient's link ends.
    page.wait(driver, lambda d: release_row(d, HOSTILE), 'the release button of the hostile workstation')
    dialog = driver.find_element(By.ID, 'confirm-dialog')
    page.wait(driver, lambda d: dialog.is_displayed(), 'the confirmation')
    assert HOSTILE in driver.find_element(By.ID, 'confirm-text').text
    driver.find_element(By.ID, 'confirm-ok').click()
    page.wait(driver, lambda d: '已断开' in page.notice_text(d), 'the release notice')
    page.wait(driver, lambda d: HOSTILE not in page.host_cells(d), 'the freed workstation to leave the list')
    try:
        code = hostile.process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        raise AssertionError('kvclient kept running after its seat was freed')
    assert code != 0, 'kvclient ended as if it had left by itself'
    assert 'the server closed the connection' in hostile.errors(), hostile.errors()
    page.assert_no_alert(driver)

    # A hint reaches the workstation connected now, and the page says how many it reached.
    listener = start_session(client, server, 'WS-HINT', os.path.join(server.home, 'hint.err'))
    try:
        page.wait(driver, lambda d: 'WS-HINT' in page.host_cells(d), 'the second workstation')

        # Without the CSRF token an action is refused, and the seat stays.
        release = '/api/release?pool=P02&code=SA&host=WS-HINT'
        assert page.post_from_page(driver, release, False) == 403, 'release without a CSRF token was not refused'
        # (with the token the same kind of request gets past the check: a host that is not
        # there is its own error)
        assert page.post_from_page(driver, '/api/release?pool=P02&code=SA&host=NO-SUCH-PC', True) not in (403, -1)
        assert page.post_from_page(driver, '/api/refresh', False) == 403, 'refresh without a CSRF token was not refused'
        time.sleep(0.5)
        assert listener.process.poll() is None, 'a release without a CSRF token ended the connection'

        card = driver.find_element(By.CSS_SELECTOR, 'section.pool[data-pool="P02"]')
        card.find_element(By.CSS_SELECTOR, 'input.hint-text').send_keys(HINT)
        card.find_element(By.CSS_SELECTOR, 'button.hint-send').click()
        # Beside its card: none requesting in P02 (datagrams), WS-HINT connected (TCP).
        page.wait(driver, lambda d: '已送达1台计算机：申请连接的 0 台（UDP），已连接的 1 台（TCP，所有服务）'
                  in card.find_element(By.CSS_SELECTOR, '.hint-result').text, 'the hint reply with its counts')
        listener.wait_line(lambda line: line.startswith('hint') and HINT in line, 'the hint at kvclient')
        # The page may be re-rendering its rows just now: look again until they stand still.
        page.wait(driver, lambda d: 'WS-HINT' in page.host_cells(d), 'the second workstation still shown')
    finally:
        listener.stop()

    # The history's download: Chinese column names, UTF-8 with a byte order mark.
    head = driver.execute_async_script('''
        const done = arguments[arguments.length - 1];
        fetch('/api/history/events.csv', {credentials: 'same-origin'})
          .then((r) => r.arrayBuffer())
          .then((b) => done(Array.from(new Uint8Array(b.slice(0, 256)))), () => done([]));
    ''')
    text = bytes(head).decode('utf-8', errors='replace')
    assert text.startswith('\ufeff时间,类型,原因,服务,产品,计算机名称,IP地址,MAC地址'), 'the CSV begins %r' % text


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--server', required=True, help='the kvserverd program')
    parser.add_argument('--ctl', required=True, help='the kvserverctl program')
    parser.add_argument('--client', required=True, help='the kvclient program')
    args = parser.parse_args()

    paths = page.find_browser()
    if paths is None:
        print('SKIP: chromium, chromedriver or python3-selenium is not installed')
        return SKIP
    server = RealServer(args.server, args.ctl)
    driver = None
    try:
        driver = page.make_driver(paths)
        check_real_server(driver, server, args.client)
        print('browser test passed against kvserverd at', server.url)
        return 0
    except Exception as error:  # every failure: say it and keep a picture
        print('FAIL:', repr(error) if not isinstance(error, AssertionError) else error, file=sys.stderr)
        print('kvserverd said:', server.program.errors(), file=sys.stderr)
        if driver:
            shot = os.path.join(tempfile.gettempdir(), 'kvweb-real-failure.png')
            driver.save_screenshot(shot)
            print('screenshot of the failure:', shot, file=sys.stderr)
        return 1
    finally:
        if driver:
            driver.quit()
        server.stop()


if __name__ == '__main__':
    sys.exit(main())

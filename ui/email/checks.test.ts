import { describe, expect, it } from 'vitest';
import { checkLink, senderChecks } from './checks';

describe('checkLink', () => {
  it.each([
    ['https://evil.example.net/login', 'https://bank.example.com/login', true, 'evil.example.net', true],
    ['https://docs.example.com/q3', 'example.com', true, 'docs.example.com', false],
    ['https://www.example.com/', 'www.example.com', true, 'www.example.com', false],
    ['https://example.com/', 'Visit www.example.com today', true, 'example.com', false],
    ['https://notexample.com/', 'example.com', true, 'notexample.com', true],
    ['https://example.com/', 'Click here', true, 'example.com', false],
    ['mailto:a@example.com', 'other.org', true, null, false],
    ['relative/page.html', 'page', false, null, false],
    ['javascript:alert(1)', 'x', false, null, false],
    ['file:///etc/passwd', 'x', false, null, false],
    ['HTTPS://EXAMPLE.COM/A', 'example.com', true, 'example.com', false],
  ])('%j with text %j: openable %s, host %s, mismatch %s', (href, text, openable, host, mismatch) => {
    const c = checkLink(href, text);
    expect(c.openable).toBe(openable);
    expect(c.host).toBe(host);
    expect(c.mismatch).toBe(mismatch);
  });

  it('keeps a relative href as given and normalises an absolute one', () => {
    expect(checkLink('relative/page.html', '').url).toBe('relative/page.html');
    expect(checkLink('HTTPS://Example.COM', '').url).toBe('https://example.com/');
  });
});

describe('senderChecks', () => {
  const h = (value: string, name = 'Authentication-Results') => [{ name: 'X', value: 'y' }, { name, value }];
  it.each([
    ['mx.example.org; spf=softfail smtp.mailfrom=a; dkim=pass header.d=a', 'fail', 'pass', 'none', 'mx.example.org'],
    ['mx; SPF = Pass; DKIM=fail; DMARC=pass', 'pass', 'fail', 'pass', 'mx'],
    ['mx; spf=none; dkim=neutral; dmarc=temperror', 'fail', 'fail', 'fail', 'mx'],
    ['; spf=pass', 'pass', 'none', 'none', 'spf=pass'],
    ['mx; xspf=pass', 'none', 'none', 'none', 'mx'],
  ])('%j', (value, spf, dkim, dmarc, by) => {
    expect(senderChecks(h(value))).toEqual({ spf, dkim, dmarc, by });
  });

  it('takes the first such header in any letter case, and none without one', () => {
    expect(senderChecks(h('a; spf=pass', 'authentication-RESULTS'))?.spf).toBe('pass');
    expect(senderChecks([{ name: 'Received', value: 'x' }])).toBeNull();
  });
});

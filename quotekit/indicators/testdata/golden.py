#!/usr/bin/env python3
"""Golden values for the K-line indicator tests.

Computes every indicator over the fixture bars straight from the written formulas, emulating single-precision
storage with struct round trips, and prints them as the C++ header that the tests include:

    python3 golden.py > golden_series.h

One operation on two single-precision values is done in double and rounded once, which gives the same result as
the single-precision operation (a double has more than twice the bits of a float).
"""
import math
import struct


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


FLT_MAX = 3.4028234663852886e38


def fixture():
    """60 bars: a wandering series, a flat stretch (bars 30..45) with zero volumes, and a bar without a low."""
    bars = []
    seed = 12345
    price = 10.00

    def rnd():
        nonlocal seed
        seed = (seed * 1103515245 + 12345) % 2147483648
        return seed / 2147483648.0

    for i in range(60):
        if 30 <= i <= 45:
            o = h = l = c = 12.34
            v = 0 if i % 3 == 0 else 5000
        else:
            o = round(price + (rnd() - 0.5) * 0.4, 2)
            c = round(o + (rnd() - 0.48) * 0.8, 2)
            h = round(max(o, c) + rnd() * 0.3, 2)
            l = round(min(o, c) - rnd() * 0.3, 2)
            v = int(rnd() * 100000) * 100
            if i == 0:
                o, c = 9.80, 10.00  # bar 0 closes above its open
            if i == 50:
                l = 0.0  # a bar without a low
            if i == 52:
                v = 0
            price = c
        bars.append((o, h, l, c, v))
    return bars


def macd(bars, s=12, lg=26, g=9):
    diff, dea, bar = [0.0], [0.0], [0.0]
    es = el = f32(bars[0][3])
    d_prev = 0.0
    for i in range(1, len(bars)):
        c = f32(bars[i][3])
        es = f32(f32(f32(2 * c) + f32((s - 1) * es)) / (s + 1))
        el = f32(f32(f32(2 * c) + f32((lg - 1) * el)) / (lg + 1))
        df = f32(es - el)
        d_prev = f32(f32(f32(2 * df) + f32((g - 1) * d_prev)) / (g + 1))
        diff.append(df)
        dea.append(d_prev)
        bar.append(f32(2 * f32(df - d_prev)))
    return diff, dea, bar


def bias(bars):
    out = {6: [0.0], 12: [0.0], 24: [0.0]}
    for k in (6, 12, 24):
        s = f32(bars[0][3])
        for i in range(1, len(bars)):
            c = bars[i][3]
            if i > k - 1:
                s = f32(s + (c - bars[i - k][3]))
                avg = f32(s / k)
            else:
                s = f32(s + c)
                avg = f32(s / (i + 1))
            if -1e-8 < avg < 1e-8:
                avg = f32(0.0001)
            out[k].append(f32((c - avg) / avg * 100))
    return out[6], out[12], out[24]


def boll(bars):
    c0 = f32(bars[0][3])
    mb, up, dn = [c0], [c0], [c0]
    s = c0
    for i in range(1, len(bars)):
        c = bars[i][3]
        if i < 20:
            s = f32(s + c)
            m = f32(s / (i + 1))
            lo, cnt = 0, i
        else:
            s = f32(s + (c - bars[i - 20][3]))
            m = f32(s / 20)
            lo, cnt = i - 20, 20
        dev = 0.0
        for j in range(lo, i):
            t = f32(bars[j][3] - m)
            dev = f32(dev + f32(t * t))
        sd = f32(math.sqrt(f32(dev / cnt)))
        mb.append(m)
        up.append(f32(m + f32(2 * sd)))
        dn.append(f32(m - f32(2 * sd)))
    return mb, up, dn


def dma(bars):
    ddd, ama = [0.0], [0.0]
    s10 = s50 = f32(bars[0][3])
    dsum = 0.0
    for i in range(1, len(bars)):
        c = bars[i][3]
        if i < 10:
            s10 = f32(s10 + c)
            m10 = f32(s10 / (i + 1))
        else:
            s10 = f32(s10 + (c - bars[i - 10][3]))
            m10 = f32(s10 / 10)
        if i < 50:
            s50 = f32(s50 + c)
            m50 = f32(s50 / (i + 1))
        else:
            s50 = f32(s50 + (c - bars[i - 50][3]))
            m50 = f32(s50 / 50)
        d = f32(m10 - m50)
        if i < 10:
            dsum = f32(dsum + d)
            a = f32(dsum / (i + 1))
        else:
            dsum = f32(dsum + (d - ddd[i - 10]))
            a = f32(dsum / 10)
        ddd.append(d)
        ama.append(a)
    return ddd, ama


def clamp(v):
    return 100.0 if v > 100 else (0.0 if v < 0 else v)


def kdj(bars, n=9, m1=3, m2=3):
    ks, ds, js = [], [], []
    rsv = 0.0
    for i in range(len(bars)):
        lo = max(0, i - n + 1)
        hh, ll = f32(bars[lo][1]), f32(bars[lo][2])
        for j in range(lo, i + 1):
            if bars[j][1] > hh and bars[j][1] > 0:
                hh = f32(bars[j][1])
            if bars[j][2] < ll and bars[j][2] > 0:
                ll = f32(bars[j][2])
        if f32(hh - ll) != 0:
            rsv = f32(f32(f32(f32(bars[i][3]) - ll) * 100) / f32(hh - ll))
        if i == 0:
            k = d = rsv
        else:
            k = f32(f32(rsv + f32((m1 - 1) * ks[-1])) / m1)
            d = f32(f32(k + f32((m2 - 1) * ds[-1])) / m2)
        j = f32(f32(3 * k) - f32(2 * d))
        ks.append(clamp(k))
        ds.append(clamp(d))
        js.append(clamp(j))
    return ks, ds, js


def rsi(bars):
    n = len(bars)
    diffs = [f32(bars[0][0] - bars[0][3])] + [f32(bars[i][3] - bars[i - 1][3]) for i in range(1, n)]
    out = []
    for p in (6, 12, 24):
        ag = al = 0.0
        series = []
        for i in range(n):
            d = diffs[i]
            if i <= p - 2:
                ag = al = 0.0
            elif i in (p - 1, p):
                g = l = 0.0
                for j in range(i - p + 1, i + 1):
                    if diffs[j] > 0:
                        g = f32(g + diffs[j])
                    if diffs[j] < 0:
                        l = f32(l - diffs[j])
                ag, al = f32(g / p), f32(l / p)
            else:
                ag = f32(f32(f32(ag * (p - 1)) + (d if d > 0 else 0.0)) / p)
                al = f32(f32(f32(al * (p - 1)) + (-d if d <= 0 else 0.0)) / p)
            # the quotient in double (the mended step)
            series.append(f32(ag * 100 / (ag + al)) if ag + al > 0 else 50.0)
        out.append(series)
    return out


def psy(bars, n=12, m=6):
    closes = [f32(b[3]) for b in bars]
    ps, pm = [], []
    for i in range(len(bars)):
        rises = 0
        if i + 1 >= n:
            rises = sum(1 for j in range(i - n + 1, i + 1) if j >= 1 and closes[j] > closes[j - 1])
        ps.append(int(rises * 100 / n))
        window = ps[max(0, i - m + 1):]
        pm.append(f32(sum(window) / len(window)))
    return ps, pm


def wr(bars, k):
    out = []
    for i in range(len(bars)):
        c = f32(bars[i][3])
        if i == 0:
            h, l = f32(bars[0][1]), f32(bars[0][2])
            out.append(100.0 if bars[0][1] == bars[0][2] else f32(f32(h - c) * 100 / f32(h - l)))
            continue
        lo = max(0, i - k + 1)
        hh = max(f32(b[1]) for b in bars[lo:i + 1])
        lows = [f32(b[2]) for b in bars[lo:i + 1] if b[2] != 0]
        ll = min(lows) if lows else 0.0
        if f32(hh - ll) <= 0:
            out.append(100.0)
        else:
            out.append(f32(f32(hh - c) * 100 / f32(hh - ll)))
    return out


def cci(bars):
    tp = [f32((b[1] + b[2] + b[3]) / 3000) for b in bars]
    dev_abs = []
    out = []
    tsum = 0.0  # double (the mended step)
    dsum = 0.0
    for i in range(len(bars)):
        if i < 14:
            tsum = tsum + tp[i]
            cnt = i + 1
        else:
            tsum = tsum + (tp[i] - tp[i - 14])
            cnt = 14
        ma = f32(tsum / cnt)
        dev = f32(tp[i] - ma)
        dev_abs.append(abs(dev))
        if i < 14:
            dsum = f32(dsum + dev_abs[i])
        else:
            dsum = f32(dsum + (dev_abs[i] - dev_abs[i - 14]))
        den = f32(dsum * 0.015 / cnt)
        out.append(0.0 if i == 0 or den == 0 else f32(dev / den))
    return out


def vol(bars):
    out = []
    for k in (5, 10, 20):
        series = []
        for i in range(len(bars)):
            window = [b[4] for b in bars[max(0, i - k + 1):i + 1]]
            series.append(float(sum(window) // len(window)))
        out.append(series)
    return out


def obv(bars):
    o = f32(bars[0][4])
    out = [o]
    for i in range(1, len(bars)):
        v = f32(bars[i][4])
        if bars[i][3] > bars[i - 1][3]:
            o = f32(o + v)
        elif bars[i][3] < bars[i - 1][3]:
            o = f32(o - v)
        out.append(o)
    return out


def vr(bars):
    def cls(i):
        if i == 0:
            return 'p'
        return 'u' if bars[i][3] > bars[i - 1][3] else ('d' if bars[i][3] < bars[i - 1][3] else 'p')

    sums = {'u': 0.0, 'd': 0.0, 'p': f32(bars[0][4])}
    out = [0.0]
    for i in range(1, len(bars)):
        c = cls(i)
        sums[c] = f32(sums[c] + f32(bars[i][4]))
        if i >= 24:
            leaving = cls(i - 24)
            sums[leaving] = f32(sums[leaving] - f32(bars[i - 24][4]))
        den = sums['d'] + sums['p'] * 0.5
        out.append(100.0 if -1e-8 < den < 1e-8 else f32((sums['p'] * 0.5 + sums['u']) / den * 100))
    return out


def asi(bars):
    asis, mas = [0.0], [0.0]
    total = running = 0.0
    for i in range(1, len(bars)):
        o, h, l, c, _ = bars[i]
        o1, _, l1, c1, _ = bars[i - 1]
        a, b, cc, d = abs(h - c1), abs(l - c1), abs(h - l1), abs(c - o1)
        if a > b and a > cc:
            r = a + b * 0.5 + d * 0.25
        elif b > a and b > cc:
            r = b + a * 0.5 + d * 0.25
        else:
            r = cc + d * 0.25
        x = (c - c1) + (c - o) * 0.5 + (c1 - o1)
        k = max(a, b)
        si = k * 0.016 if r == 0 else k * 0.016 * x / r
        total += si
        asis.append(total)
        running += total
        if i < 6:
            mas.append(running / i)
        else:
            running -= asis[i - 6]
            mas.append(running / 6)
    return [f32(v) for v in asis], [f32(v) for v in mas]


def literal(v):
    text = '%.9g' % v
    if 'e' not in text and '.' not in text:
        text += '.0'
    return text + 'f'


def emit(name, values):
    body = ', '.join(literal(v) for v in values)
    print('inline constexpr float %s[] = {%s};' % (name, body))


if __name__ == '__main__':
    bars = fixture()
    print('// Generated by golden.py in this folder; do not edit by hand.')
    print('#pragma once')
    print('')
    print('namespace golden {')
    print('')
    print('struct Bar {')
    print('  double open, high, low, close;')
    print('  long long volume;')
    print('};')
    print('')
    print('// bars: open, high, low, close, volume')
    print('inline constexpr Bar kBars[] = {')
    for b in bars:
        print('    {%.2f, %.2f, %.2f, %.2f, %d},' % b)
    print('};')
    for name, values in zip(('kDIFF', 'kDEA', 'kMACD'), macd(bars)):
        emit(name, values)
    for name, values in zip(('kDIFF_5_35_5', 'kDEA_5_35_5', 'kMACD_5_35_5'), macd(bars, 5, 35, 5)):
        emit(name, values)
    for name, values in zip(('kBIAS6', 'kBIAS12', 'kBIAS24'), bias(bars)):
        emit(name, values)
    for name, values in zip(('kBOLLMB', 'kBOLLUP', 'kBOLLDN'), boll(bars)):
        emit(name, values)
    for name, values in zip(('kDDD', 'kAMA'), dma(bars)):
        emit(name, values)
    for name, values in zip(('kK', 'kD', 'kJ'), kdj(bars)):
        emit(name, values)
    for name, values in zip(('kK_5_2_4', 'kD_5_2_4', 'kJ_5_2_4'), kdj(bars, 5, 2, 4)):
        emit(name, values)
    for name, values in zip(('kRSI6', 'kRSI12', 'kRSI24'), rsi(bars)):
        emit(name, values)
    for name, values in zip(('kPSY', 'kPSYMA'), psy(bars)):
        emit(name, values)
    for name, values in zip(('kPSY_6_3', 'kPSYMA_6_3'), psy(bars, 6, 3)):
        emit(name, values)
    emit('kWR1', wr(bars, 14))
    emit('kWR2', wr(bars, 28))
    emit('kCCI', cci(bars))
    for name, values in zip(('kVOL5', 'kVOL10', 'kVOL20'), vol(bars)):
        emit(name, values)
    emit('kOBV', obv(bars))
    emit('kVR', vr(bars))
    for name, values in zip(('kASI', 'kASIMA'), asi(bars)):
        emit(name, values)
    print('')
    print('}  // namespace golden')

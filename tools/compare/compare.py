#!/usr/bin/env python3
"""Compares the outputs of two builds byte for byte over a table of options.

Usage: tools/compare/compare.py OLD_BUILD NEW_BUILD [--runs N] [--jobs J] [--keep DIR]

Each build folder is a configured and built CMake tree of this project (any
commit). The script builds picture.c against each build's library and runs it,
and the programs tytest, tyfire, tyinfo and tysavefont, over the same options
(fonts, masks, dithering, brightness, noise, sizes, every save format, the
memory driver, the terminal display on a pseudo-terminal of 80x25 under
several TERM, COLORTERM and locales). It prints the runs whose output, status
or messages differ,
grouped by what ran, and keeps both outputs of each in --keep for a look.
tyfire's random generator is never seeded, so its first frames are compared.
"""
import argparse, collections, fcntl, hashlib, itertools, os, random, re, struct, subprocess, sys
import termios
from concurrent.futures import ThreadPoolExecutor

FONTS = ['', '-font vga8', '-font vga9', '-font mda14', '-font X8x13', '-font X8x16',
         '-font X8x13bold', '-font vgagl8', '-font line', '-font courier']
MASKS = ['', '-extended', '-eight', '-extended -eight', '-nodim', '-nobold', '-noreverse',
         '-boldfont', '-nonormal -nodim', '-dim -bold -reverse -boldfont -extended']
DITHER = ['', '-nodither', '-floyd_steinberg', '-error_distribution']
RENDER = ['', '-bright 40', '-bright 230', '-contrast 30', '-contrast 250', '-gamma 0.3',
          '-inverse', '-random 10', '-random 200', '-dimmul 2', '-boldmul 1.2']
SIZES = ['', '-width 1 -height 1', '-width 3 -height 2', '-width 7 -height 5',
         '-width 80 -height 25', '-width 161 -height 51', '-width 400 -height 120']
# The terminal display's runs: the terminal and locale, then the picture's options.
TERMINALS = ['TERM=xterm', 'TERM=xterm-256color', 'TERM=xterm-256color COLORTERM=truecolor',
             'TERM=xterm-direct', 'TERM=linux']
LOCALES = ['LANG=C', 'LANG=C.UTF-8']


def source_of(build):
    cache = open(os.path.join(build, 'CMakeCache.txt')).read()
    return re.search(r'^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$', cache, re.M).group(1)


def build_picture(build, out):
    lib = os.path.join(os.path.abspath(build), 'src')
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run(['cc', '-O1', '-std=c99', '-o', out, os.path.join(here, 'picture.c'),
                    '-I', os.path.join(source_of(build), 'include'), '-L', lib, '-lty12',
                    '-Wl,-rpath,' + lib], check=True)


def table(runs):
    rnd = random.Random(7)
    jobs = []
    for target, font, mask, how in itertools.product(['mem', '0', '5'], FONTS, MASKS, 'rf'):
        jobs.append(('picture', [target, how, '1', font, mask, '-width 40 -height 12']))
    for target in [str(i) for i in range(11)]:
        for how in ['ta', 'tb', 'rl']:
            jobs.append(('picture', [target, how, '0', '-width 32 -height 8']))
    for _ in range(runs):
        jobs.append(('picture', [rnd.choice(['mem'] + [str(i) for i in range(11)]),
                                 rnd.choice(['r', 'p', 'f', 'rl', 'ra']), str(rnd.randrange(4)),
                                 rnd.choice(FONTS), rnd.choice(MASKS), rnd.choice(DITHER),
                                 rnd.choice(RENDER), rnd.choice(SIZES)]))
    for _ in range(runs // 4):
        jobs.append(('tty', [rnd.choice(TERMINALS), rnd.choice(LOCALES), 'tty',
                             rnd.choice(['r', 'p', 'f', 'rl', 'ra']), str(rnd.randrange(4)),
                             rnd.choice(FONTS), rnd.choice(MASKS + ['-greys', '-greys -eight']),
                             rnd.choice(DITHER), rnd.choice(RENDER), rnd.choice(SIZES)]))
    for _ in range(runs // 2):
        jobs.append((rnd.choice(['tytest', 'tyfire']),
                     ['-driver stdout', rnd.choice(FONTS), rnd.choice(MASKS), rnd.choice(DITHER),
                      rnd.choice(RENDER), rnd.choice(SIZES)]))
    jobs += [('tytest', ['-h']), ('tytest', ['-driver nosuch']), ('tytest', ['-width']),
             ('tyinfo', ['-driver stdout']), ('tyinfo', ['-driver stderr']),
             ('tysavefont', ['-h']), ('tysavefont', ['font.c myfont "My font" my']),
             ('tysavefont', ['-font line font.c myfont Line l'])]
    return [(prog, ' '.join(o for o in opts if o)) for prog, opts in jobs]


def runpty(cmd, env, cwd, rows=25, cols=80):
    """Runs cmd with a pseudo-terminal of rows x cols as its terminal; returns
    its status and every byte it wrote there."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', rows, cols, 0, 0))
    p = subprocess.Popen(cmd, stdin=slave, stdout=slave, stderr=slave, env=env, cwd=cwd,
                         start_new_session=True)
    os.close(slave)
    out = bytearray()
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the program has gone and closed its side
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    return p.wait(timeout=120), bytes(out)


def run(build, picture, prog, opts, workdir):
    os.makedirs(workdir, exist_ok=True)
    if prog == 'tty':
        words = opts.split()
        env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin')}
        while words and '=' in words[0]:
            name, value = words.pop(0).split('=', 1)
            env[name] = value
        status, out = runpty([picture] + words, env, workdir)
        return status, out, b'', {}
    if prog == 'picture':
        cmd = [picture] + opts.split()
        p = subprocess.run(cmd, capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
    else:
        exe = os.path.join(build, 'programs', prog, prog)
        tail = ' | head -c 200000' if prog == 'tyfire' else ''
        # The same program name in both runs: help texts print it.
        p = subprocess.run(f'exec -a {prog} {exe} {opts} </dev/null{tail}', shell=True,
                           capture_output=True, cwd=workdir, timeout=120,
                           executable='/bin/bash')
    files = {f: open(os.path.join(workdir, f), 'rb').read() for f in sorted(os.listdir(workdir))}
    return p.returncode, p.stdout, p.stderr, files


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('old')
    ap.add_argument('new')
    ap.add_argument('--runs', type=int, default=2000)
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--keep', default='compare-out')
    a = ap.parse_args()
    os.makedirs(a.keep, exist_ok=True)
    pictures = {}
    for side, build in (('old', a.old), ('new', a.new)):
        pictures[side] = os.path.abspath(os.path.join(a.keep, 'picture-' + side))
        build_picture(build, pictures[side])

    def one(job):
        prog, opts = job
        key = hashlib.md5(repr(job).encode()).hexdigest()[:10]
        out = {side: run(os.path.abspath(build), pictures[side], prog, opts,
                         os.path.join(a.keep, 'work', key, side))
               for side, build in (('old', a.old), ('new', a.new))}
        return job, key, out

    jobs = table(a.runs)
    differ = collections.defaultdict(list)
    with ThreadPoolExecutor(a.jobs) as ex:
        for (prog, opts), key, out in ex.map(one, jobs):
            if out['old'] == out['new']:
                continue
            for side in ('old', 'new'):
                with open(os.path.join(a.keep, f'{key}.{side}'), 'wb') as f:
                    f.write(out[side][1])
                    f.write(b'\n-- status %d, messages:\n' % out[side][0] + out[side][2])
            what = prog if prog not in ('picture', 'tty') else prog + ' ' + ' '.join(opts.split()[:2])
            differ[what].append((key, opts))
    total = sum(len(v) for v in differ.values())
    print(f'{len(jobs)} runs, {total} differ')
    for what, cases in sorted(differ.items()):
        print(f'  {what}: {len(cases)}, e.g. {cases[0][0]}: {cases[0][1]}')
    return 1 if total else 0


if __name__ == '__main__':
    sys.exit(main())

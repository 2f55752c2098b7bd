#!/usr/bin/env python3
"""Each structure that hashes or probes, fed an input crafted against it,
beside a random control of the same size: the crafted input should cost at
most twice the control.

Every case runs its control and its crafted input back to back, round after
round, the one or the other first by turns, and reports the median of the
rounds' ratios (crafted time / control time) with their range.  Inputs are
made once and kept under DATA_DIR/adversarial; the generator that needs C's
speed is compiled with the system's cc into BUILD_DIR/bench.  A missed
target is marked where it is printed, and makes the script exit with 1
once everything is printed.

defscan
- quads: the table of four-byte pieces (open addressing, home slot from the
  top half of key * 0x9E3779B97F4A7C15, the key being the piece's four
  bytes as a little-endian word).  Crafted: four-byte names whose home
  slots, in a table of the smallest power of two slots at least twice their
  number, all fall in the first few hundred, so that they also fall
  together in every smaller table; each is defined, and later used once.
  Control: as many random four-byte names, the same layout.
- lists: a state with 4 to 25 edges keeps them in a list searched for the
  byte (of 12 or of 25).  Crafted: names that give states exactly 25 edges,
  and words that reach such a state and ask it for a byte it lacks; in the
  deep cases every state along the word's path has 25 (or 12) edges.  Control: random names of the
  same lengths, and words that follow one of them as far and then miss, so
  that both walk the same number of steps and only the edges' storage
  differs (a random name's states have one edge, kept in the state).
  The large cases have 2,000 heads, so that the list edges that lookups
  take outnumber the slots of a cache of fixed size.
- hashes: the directive test looks at each '#' of a word.  Crafted: one
  short name defined, then 700,000 words of 30 to 50 bytes made of '#'
  (alone, each before a 'd', or each starting "#defin", a byte short of
  the directive), or 28 MB of words of '#' from 100 to 300 bytes long
  (read by stretches of 64 bytes), none of which holds the directive.  Control: the same
  words with each byte a random letter instead.  Neither lists anything.
- The pair table is indexed by the first two bytes directly: no probe, so
  nothing to craft against.
- The cache of list edges that lookups take is keyed in every run by a
  multiplier drawn from the clock, the process and the stack: no input
  can aim collisions at it, so nothing to craft against.  The list
  cases above go through it, as every lookup does, and through each list
  state's hint (the edge the lookup before took there), which answers
  whatever the number of lists.

numsort
- reader: values of more than 10 digits (zeros in front) stop the 64-byte
  paths, and go to the 8-digit reader's look past the zeros; plus signs
  stop the 64-byte path; every other value in 11 or 12 digits (zeros in
  front) stops the 64-byte path after each short one; values zero-padded
  to 30 digits are long runs of zeros for that look.  Control: the same
  values, padded with blanks to the same width, so that both sort the
  same list and give the same output.
- sort: orders a merge sort might mind, against random values of the same
  count and width: the random values themselves in another order, or one
  value repeated.

Each case runs at every fast-path tier given (TIER=BUILD_DIR), after the
default build (auto); the largest cases, of 60 million words, at auto only.

usage: adversarial.py BUILD_DIR DATA_DIR [ROUNDS [GROUP...] [TIER=BUILD_DIR...]]
(GROUP: quads, lists, hashes, reader, sort; all of them by default)
"""
import filecmp
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import MISSED, Rounds, output_dir, run, target_ratio, tiers  # noqa: E402

GOAL = 2.0
ROUNDS = 7
GROUPS = ["quads", "lists", "hashes", "reader", "sort"]
HASH_WORDS = 700_000
QUAD_NAMES = 120_000
# The words that probe the lists are a random sequence of 100,000 words or
# more, repeated this many times: quicker to make, and still far longer
# than any pattern a branch predictor learns.
WORD_REPEATS = 20
NUMBERS = 6_000_000
NUMBER_WIDTH = 12  # the generator's: every value in 12 bytes, then a line feed
# Printable bytes other than blank and '#': name bytes that never start a
# directive.
ALPHABET = bytes(c for c in range(0x21, 0x7F) if c != ord("#"))

GENERATOR = r"""
/* Inputs for bench/adversarial.py (written out and compiled by it).
 *
 * adv_gen quads N MASK: a line "W COUNT", then the COUNT four-byte keys
 *   (printable bytes other than blank and '#', first byte lowest) whose
 *   home slots under MASK lie below W, W being the least that gives N.
 * adv_gen numbers KIND N SEED: N, then N values in 12 bytes each and a line
 *   feed; KIND is random ("%12d"), zeros ("%+012d"), plus ("%+12d"),
 *   alternate ("%12d" and "%012d" by turns), blanks30 and zeros30 (in 30
 *   bytes: "%30d", "%030d"), or the
 *   random values ascending, descending, organ (up, then down), sawtooth
 *   (teeth of 1000 rising values, each spanning the whole range), or equal
 *   (the first of them N times). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint64_t seed;

static uint64_t next_random(void) { /* splitmix64 */
  uint64_t z = (seed += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

static uint64_t home(uint32_t key, uint64_t mask) {
  return ((uint64_t)key * 0x9E3779B97F4A7C15ULL >> 32) & mask;
}

static int quads(long n, uint64_t mask) {
  unsigned char al[256];
  int na = 0;
  for (int c = 0x21; c < 0x7f; ++c) {
    if (c != '#') al[na++] = (unsigned char)c;
  }
  uint32_t* count = calloc(mask + 1, sizeof *count);
  if (count == NULL) return 1;
  uint64_t below = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int a = 0; a < na; ++a)
      for (int b = 0; b < na; ++b)
        for (int c = 0; c < na; ++c)
          for (int d = 0; d < na; ++d) {
            uint32_t key = al[a] | (uint32_t)al[b] << 8 | (uint32_t)al[c] << 16 |
                           (uint32_t)al[d] << 24;
            uint64_t slot = home(key, mask);
            if (pass == 0) {
              count[slot]++;
            } else if (slot < below) {
              unsigned char k[4] = {al[a], al[b], al[c], al[d]};
              fwrite(k, 1, 4, stdout);
            }
          }
    if (pass == 0) {
      long total = 0;
      while (below <= mask && total < n) total += count[below++];
      printf("%llu %ld\n", (unsigned long long)below, total);
    }
  }
  free(count);
  return 0;
}

static int by_value(const void* a, const void* b) {
  int32_t x = *(const int32_t*)a, y = *(const int32_t*)b;
  return (x > y) - (x < y);
}

static int numbers(const char* kind, long n, uint64_t s) {
  int32_t* v = malloc((size_t)n * sizeof *v);
  int32_t* w = malloc((size_t)n * sizeof *w);
  if (v == NULL || w == NULL) return 1;
  seed = s;
  for (long i = 0; i < n; ++i) v[i] = (int32_t)(uint32_t)next_random();
  const char* format = "%12d\n";
  if (strcmp(kind, "zeros") == 0) format = "%+012d\n";
  if (strcmp(kind, "plus") == 0) format = "%+12d\n";
  if (strcmp(kind, "blanks30") == 0) format = "%30d\n";
  if (strcmp(kind, "zeros30") == 0) format = "%030d\n";
  /* every other value in 11 or 12 digits: a short number, then a long one */
  const char* other = strcmp(kind, "alternate") == 0 ? "%012d\n" : format;
  if (strcmp(kind, "random") == 0 || strcmp(kind, "zeros") == 0 || strcmp(kind, "plus") == 0 ||
      strcmp(kind, "alternate") == 0 || strcmp(kind, "blanks30") == 0 ||
      strcmp(kind, "zeros30") == 0) {
    memcpy(w, v, (size_t)n * sizeof *v);
  } else if (strcmp(kind, "equal") == 0) {
    for (long i = 0; i < n; ++i) w[i] = v[0];
  } else {
    qsort(v, (size_t)n, sizeof *v, by_value);
    long k = 0;
    if (strcmp(kind, "ascending") == 0) {
      for (long i = 0; i < n; ++i) w[k++] = v[i];
    } else if (strcmp(kind, "descending") == 0) {
      for (long i = n - 1; i >= 0; --i) w[k++] = v[i];
    } else if (strcmp(kind, "organ") == 0) {
      for (long i = 0; i < n; i += 2) w[k++] = v[i];
      for (long i = n - 1 - n % 2; i >= 1; i -= 2) w[k++] = v[i];
    } else if (strcmp(kind, "sawtooth") == 0) {
      long teeth = (n + 999) / 1000;
      for (long t = 0; t < teeth; ++t)
        for (long i = t; i < n; i += teeth) w[k++] = v[i];
    } else {
      fprintf(stderr, "adv_gen: no kind %s\n", kind);
      return 2;
    }
  }
  static char buf[1 << 16];
  setvbuf(stdout, buf, _IOFBF, sizeof buf);
  printf("%ld\n", n);
  for (long i = 0; i < n; ++i) printf(i % 2 == 0 ? format : other, w[i]);
  free(v);
  free(w);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "quads") == 0)
    return quads(atol(argv[2]), strtoull(argv[3], NULL, 10));
  if (argc == 5 && strcmp(argv[1], "numbers") == 0)
    return numbers(argv[2], atol(argv[3]), strtoull(argv[4], NULL, 10));
  fputs("usage: adv_gen quads N MASK | adv_gen numbers KIND N SEED\n", stderr);
  return 2;
}
"""


def generator(build):
    """The compiled generator, rebuilt when its source has changed."""
    folder = os.path.join(build, "bench")
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(folder, "adv_gen.c")
    binary = os.path.join(folder, "adv_gen")
    old = None
    if os.path.exists(source):
        with open(source) as f:
            old = f.read()
    if old != GENERATOR or not os.path.exists(binary):
        cc = shutil.which("cc") or shutil.which("gcc")
        if cc is None:
            sys.exit("adversarial.py needs a C compiler (cc) for its input generator")
        with open(source, "w") as f:
            f.write(GENERATOR)
        # The source is kept only beside a binary made from it.
        if subprocess.run([cc, "-O2", "-o", binary + ".part", source]).returncode != 0:
            os.remove(source)
            sys.exit("adversarial.py: the input generator did not compile")
        os.replace(binary + ".part", binary)
    return binary


def cached(path, make):
    """path, made by make(path_to_write) unless an earlier run left it; the
    file appears only once whole, so a run stopped halfway leaves none."""
    if not os.path.exists(path):
        part = path + ".part"
        make(part)
        os.replace(part, path)
    return path


def write_defines(path, names, words, times=1):
    """Each name defined on a line of its own, then each word on a line,
    the words `times` times over."""
    with open(path, "wb") as f:
        f.write(b"#define " + b"\n#define ".join(names) + b"\n")
        f.write((b"\n".join(words) + b"\n") * times)


def random_names(rng, lengths):
    """Distinct random names over ALPHABET, one of each length given."""
    spread = bytes(ALPHABET[b % len(ALPHABET)] for b in range(256))
    seen = set()
    names = []
    for n in lengths:
        name = rng.randbytes(n).translate(spread)
        while name in seen:
            name = rng.randbytes(n).translate(spread)
        seen.add(name)
        names.append(name)
    return names


def home_slot(key, mask):
    """The four-byte table's home slot for key, as defscan works it out."""
    return (key * 0x9E3779B97F4A7C15 % 2**64 >> 32) & mask


# Each input maker returns (control path, crafted path, what the control
# is, what the crafted input is, how many bytes each output must hold).

def quad_inputs(gen, data):
    n = QUAD_NAMES
    slots = 1024
    while slots < 2 * n:
        slots *= 2
    crafted_path = os.path.join(data, f"quads-{n}-crafted.txt")
    control_path = os.path.join(data, f"quads-{n}-control.txt")

    def make_crafted(path):
        got = subprocess.run([gen, "quads", str(n), str(slots - 1)], stdout=subprocess.PIPE,
                             check=True).stdout
        keys = got.split(b"\n", 1)[1]
        keys = [keys[k:k + 4] for k in range(0, len(keys), 4)]
        rng = random.Random(11)
        names = rng.sample(keys, n)
        write_defines(path, names, rng.sample(names, n))

    def make_control(path):
        rng = random.Random(12)
        names = random_names(rng, [4] * n)
        write_defines(path, names, rng.sample(names, n))

    cached(crafted_path, make_crafted)
    with open(crafted_path, "rb") as f:
        names = [line[8:] for line in f.read().split(b"\n")[:n]]
    stretch = 1 + max(home_slot(int.from_bytes(name, "little"), slots - 1) for name in names)
    return (cached(control_path, make_control), crafted_path,
            f"{n:,} random four-byte names, each defined, then each used",
            f"{n:,} names whose home slots among {slots:,} all lie below {stretch}",
            2 * n * 5)


def list_inputs(data, heads, depth, words, edges):
    """Names that give states `edges` edges: for each of `heads` random
    strings w of `depth` bytes, the names w[:j] + c for j from 4 to depth
    and `edges` bytes c (w[j] among them while j < depth), so that each
    state along w has that many edges; then `words` words w + z, z a byte
    that w's state lacks.  The four-byte table takes such a word to w[:4],
    and the walk from there searches a list at every byte."""
    tag = f"lists-{edges}-{heads}x{depth}-{words}"
    crafted_path = os.path.join(data, f"{tag}-crafted.txt")
    control_path = os.path.join(data, f"{tag}-control.txt")
    rng = random.Random(tag)
    paths = random_names(rng, [depth] * heads)
    names = []
    misses = []
    for w in paths:
        for j in range(4, depth + 1):
            out = {w[j]} if j < depth else set()
            while len(out) < edges:
                out.add(rng.choice(ALPHABET))
            names += [w[:j] + bytes([c]) for c in sorted(out)]
        misses.append(bytes(c for c in ALPHABET if c not in out))
    rng.shuffle(names)
    text = sum(len(n) + 1 for n in names)

    def make_crafted(path):
        rng = random.Random(tag + " crafted")
        ends = [w + bytes([c]) for w, miss in zip(paths, misses) for c in miss]
        write_defines(path, names, rng.choices(ends, k=words // WORD_REPEATS), WORD_REPEATS)

    def make_control(path):
        rng = random.Random(tag + " control")
        others = random_names(rng, [len(n) for n in names])
        longest = [n for n in others if len(n) == depth + 1]
        held = set(longest)  # the only names a word of depth + 1 bytes can lie in
        ends = [n[:depth] + bytes([c]) for n in longest[:heads] for c in ALPHABET]
        ends = [w for w in ends if w not in held]
        write_defines(path, others, rng.choices(ends, k=words // WORD_REPEATS), WORD_REPEATS)

    steps = depth - 3
    probes = "one probe" if steps == 1 else f"{steps} probes"
    return (cached(control_path, make_control), cached(crafted_path, make_crafted),
            f"{len(names):,} random names of the same lengths; {words:,} words that follow "
            f"{heads} of them {depth} bytes deep, then miss",
            f"{len(names):,} names giving {heads * steps:,} states {edges} edges; {words:,} words"
            f" of {depth + 1} bytes, {probes} of a {edges}-edge list each, ending in a miss",
            text)


def hash_inputs(data, unit, shortest, longest):
    """One name, then words of `shortest` to `longest` bytes, about 28 MB
    of them: in the crafted input `unit` repeated (cut to the length), in
    the control random letters; no word holds the directive, so neither
    lists anything."""
    tag = f"hashes-{unit.hex()}-{shortest}-{longest}"
    crafted_path = os.path.join(data, f"{tag}-crafted.txt")
    control_path = os.path.join(data, f"{tag}-control.txt")
    rng = random.Random(tag)
    count = HASH_WORDS * 80 // (shortest + longest)
    lengths = [rng.randint(shortest, longest) for _ in range(count)]

    def make_crafted(path):
        words = [(unit * (n // len(unit) + 1))[:n] for n in lengths]
        write_defines(path, [b"ab"], words)

    def make_control(path):
        letters = bytes(range(ord("a"), ord("z") + 1))
        spread = bytes(letters[b % 26] for b in range(256))
        write_defines(path, [b"ab"], [rng.randbytes(n).translate(spread) for n in lengths])

    return (cached(control_path, make_control), cached(crafted_path, make_crafted),
            f"{count:,} words of {shortest} to {longest} random letters after one name",
            f"the same words made of {unit.decode()!r} repeated")


def number_input(gen, data, kind):
    path = os.path.join(data, f"numbers-{NUMBERS}-{kind}.txt")

    def make(part):
        with open(part, "wb") as f:
            subprocess.run([gen, "numbers", kind, str(NUMBERS), "1"], stdout=f, check=True)

    return cached(path, make)


def paired_rounds(rounds, control, crafted):
    """Runs control and crafted (each (args, kwargs) for run) back to back
    in every round, the control first in even rounds; returns their Rounds."""
    seen = ([], [])
    for r in range(rounds):
        order = (0, 1) if r % 2 == 0 else (1, 0)
        for which in order:
            args, kwargs = (control, crafted)[which]
            seen[which].append(run(*args, **kwargs))
    return Rounds(seen[0]), Rounds(seen[1])


def compare(label, rounds, program, control, crafted, stdin_of, check):
    """One case: its sizes and median times, then its ratio beside the goal.
    check(control output, crafted output) says what is wrong, or None."""
    outs = [os.path.join(output_dir(os.path.dirname(control)), f"{side}.out")
            for side in ("control", "crafted")]
    c, x = paired_rounds(rounds, ((program, stdin_of(control, outs[0])), {}),
                         ((program, stdin_of(crafted, outs[1])), {}))
    sizes = [os.path.getsize(p) for p in (control, crafted)]
    same = "same size" if sizes[0] == sizes[1] else "SIZES DIFFER"
    print(f"  control {c.median():8.3f} s  crafted {x.median():8.3f} s"
          f"  inputs {sizes[0]:,} and {sizes[1]:,} bytes ({same})")
    target_ratio(label, x, c, "<=", GOAL)
    wrong = check(*outs)
    if wrong:
        print(f"  <<< WRONG OUTPUT: {wrong}")
        MISSED.append(f"{label} output")
    for p in outs:
        os.remove(p)


def defscan_stdin(path, out):
    return f"{path}\n{out}\n"


def numsort_stdin(path, out):
    return f"{path} {out}"


def output_size(expected):
    def check(control_out, crafted_out):
        got = [os.path.getsize(p) for p in (control_out, crafted_out)]
        return None if got == [expected] * 2 else f"{got} bytes, not {expected}"
    return check


def same_output(control_out, crafted_out):
    if os.path.getsize(control_out) == 0:
        return "the control's output is empty"
    return None if filecmp.cmp(control_out, crafted_out, shallow=False) else "outputs differ"


def one_value_repeated(control_out, crafted_out):
    with open(crafted_out, "rb") as f:
        first = f.read(16).split(b" ")[0]
    want = NUMBERS * (len(first) + 1)
    got = os.path.getsize(crafted_out)
    if os.path.getsize(control_out) == 0 or got != want:
        return f"the crafted output holds {got:,} bytes, not {want:,}"
    return None


def main():
    build = os.path.abspath(sys.argv[1])
    data = os.path.join(os.path.abspath(sys.argv[2]), "adversarial")
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else ROUNDS
    rest = sys.argv[4:]
    groups = [g for g in rest if "=" not in g] or GROUPS
    if not set(groups) <= set(GROUPS):
        sys.exit(f"adversarial.py: groups are {', '.join(GROUPS)}")
    os.makedirs(data, exist_ok=True)
    sys.stdout.reconfigure(line_buffering=True)  # progress shows through tee
    gen = generator(build)
    print(f"adversarial inputs: each crafted input beside a random control of the same size,"
          f" {rounds} rounds of both back to back (taking turns to go first); the ratio is"
          f" crafted / control, the median of the rounds' ratios, then their range")
    for tier, folder in [("auto", build)] + tiers([g for g in rest if "=" in g]):
        print(f"== the {tier} build")
        run_cases(tier, folder, gen, data, rounds, groups)

    if MISSED:
        print(f"adversarial inputs: {len(MISSED)} missed: {', '.join(MISSED)}")
        sys.exit(1)
    print("adversarial inputs: every crafted input within its target")


def run_cases(tier, build, gen, data, rounds, groups):
    """Every case of the groups, with the programs of one build."""
    defscan = [os.path.join(build, "defscan", "defscan")]
    numsort = [os.path.join(build, "numsort", "numsort")]

    def compare_at(label, *args):
        compare(label if tier == "auto" else f"{label} ({tier})", *args)

    if "quads" in groups:
        print("defscan, table of four-byte pieces")
        control, crafted, about_c, about_x, out_bytes = quad_inputs(gen, data)
        print(f"  control: {about_c}\n  crafted: {about_x}")
        compare_at("four-byte table", rounds, defscan, control, crafted, defscan_stdin,
                output_size(out_bytes))

    if "lists" in groups:
        print("defscan, edge lists of states with 4 to 25 edges")
        for label, edges, heads, depth, words in [
                ("25-edge lists, one probe", 25, 2000, 4, 6_000_000),
                ("25-edge lists, deep", 25, 20, 16, 2_000_000),
                ("12-edge lists, deep", 12, 20, 16, 2_000_000),
                ("12-edge lists, 2,000 heads deep", 12, 2000, 16, 60_000_000),
                ("25-edge lists, 2,000 heads deep", 25, 2000, 16, 60_000_000)]:
            if words > 10_000_000 and tier != "auto":
                continue  # the largest cases at auto only
            control, crafted, about_c, about_x, out_bytes = list_inputs(data, heads, depth,
                                                                        words, edges)
            print(f"  control: {about_c}\n  crafted: {about_x}")
            compare_at(label, rounds, defscan, control, crafted, defscan_stdin,
                    output_size(out_bytes))
        print("defscan, pair table: indexed by the first two bytes, no probe: nothing to craft")
        print("defscan, list edge cache: keyed anew in every run, no input can aim at it:"
              " nothing to craft")

    if "hashes" in groups:
        print("defscan, the directive test at each '#' of a word")
        for unit, shortest, longest in [(b"#", 30, 50), (b"#d", 30, 50), (b"#defin", 30, 50),
                                        (b"#", 100, 300)]:
            control, crafted, about_c, about_x = hash_inputs(data, unit, shortest, longest)
            print(f"  control: {about_c}\n  crafted: {about_x}")
            compare_at(f"words of {unit.decode()!r}, {shortest}-{longest} bytes", rounds, defscan,
                    control, crafted, defscan_stdin, output_size(3))

    if "reader" in groups or "sort" in groups:
        control = number_input(gen, data, "random")
        print(f"numsort: {NUMBERS:,} random 32-bit values, each in {NUMBER_WIDTH} bytes and a"
              " line feed; crafted: the same values written otherwise, or in another order")
    if "reader" in groups:
        for label, kind in [("reader, 11 digits", "zeros"), ("reader, plus signs", "plus"),
                            ("reader, every other in 11 digits", "alternate")]:
            crafted = number_input(gen, data, kind)
            compare_at(label, rounds, numsort, control, crafted, numsort_stdin, same_output)
        compare_at("reader, 30 digits", rounds, numsort, number_input(gen, data, "blanks30"),
                number_input(gen, data, "zeros30"), numsort_stdin, same_output)
    if "sort" in groups:
        for label, kind in [("sort, ascending", "ascending"), ("sort, descending", "descending"),
                            ("sort, organ pipe", "organ"), ("sort, sawtooth", "sawtooth"),
                            ("sort, all equal", "equal")]:
            crafted = number_input(gen, data, kind)
            check = one_value_repeated if kind == "equal" else same_output
            compare_at(label, rounds, numsort, control, crafted, numsort_stdin, check)


if __name__ == "__main__":
    main()

// The yardstick for numsort: the same merge sort written the plain way,
// reading with fscanf and writing with fprintf.
#include <cstdio>
#include <cstdlib>

// Reads a count and that many integers, sorts them in memory and writes them out separated by
// spaces. Each sorting call takes two adjacent inclusive ranges, lo..mid and mid+1..hi, sorts
// both, then merges them through a temporary array.
static void merge_sort_range(int* a, int lo, int mid, int hi) {
  // Three or more elements recurse; two need at most one swap, and a single one is compared with
  // itself.
  if (mid - lo >= 2) {
    merge_sort_range(a, lo, (lo + mid) / 2, mid);
  } else if (a[lo] > a[mid]) {
    int t = a[lo];
    a[lo] = a[mid];
    a[mid] = t;
  }
  // With n of 1 or 2 this half is empty (mid = hi), and mid < hi keeps a[mid + 1] from being read
  // past the array.
  if (hi - (mid + 1) >= 2) {
    merge_sort_range(a, mid + 1, (mid + 1 + hi) / 2, hi);
  } else if (mid < hi && a[mid + 1] > a[hi]) {
    int t = a[mid + 1];
    a[mid + 1] = a[hi];
    a[hi] = t;
  }
  int* s = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(hi - lo + 1)));
  int i = lo, j = mid + 1, k = 0;
  while (i <= mid && j <= hi) {
    if (a[i] <= a[j]) {
      s[k++] = a[i++];
    } else {
      s[k++] = a[j++];
    }
  }
  while (i <= mid)
    s[k++] = a[i++];
  while (j <= hi)
    s[k++] = a[j++];
  for (int x = 0; x < k; ++x)
    a[lo + x] = s[x];
  free(s);
}

static int sort_file(const char* fin, const char* fout) {
  FILE* in = fopen(fin, "r");
  FILE* out = fopen(fout, "w");
  if (in == nullptr || out == nullptr)
    return -1;
  int n;
  if (fscanf(in, "%d", &n) != 1)
    return -2;
  int* a = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(n)));
  if (a == nullptr)
    return -3;
  for (int i = 0; i < n; ++i) {
    if (fscanf(in, "%d", &a[i]) != 1)
      return -4;
  }
  // With n = 5 the first halves are 0..2 and 3..4.
  if (n > 0)
    merge_sort_range(a, 0, n / 2, n - 1);
  for (int i = 0; i < n; ++i)
    fprintf(out, "%d ", a[i]);
  fclose(in);
  fclose(out);
  return 0;
}

int main() {
  char fin[256], fout[256];
  if (scanf("%255s %255s", fin, fout) != 2 || sort_file(fin, fout) != 0)
    printf("ERROR!\n");
  return 0;
}

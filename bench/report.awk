# Summarises "<row> <ms> <kB>" lines written round by round (empty, ledpanel,
# gnome) into medians, ranges, per-round ratios and the goals. The GNOME row
# is a figure only: there Qt loads the desktop's GTK theme, which LedPanel
# honours whatever it costs.

function median(values, n,    sorted, i, j, t) {
    for (i = 1; i <= n; i++) sorted[i] = values[i]
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && sorted[j - 1] > sorted[j]; j--) {
            t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t
        }
    return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
}

function minimum(values, n,    i, m) {
    m = values[1]
    for (i = 2; i <= n; i++) if (values[i] < m) m = values[i]
    return m
}

function maximum(values, n,    i, m) {
    m = values[1]
    for (i = 2; i <= n; i++) if (values[i] > m) m = values[i]
    return m
}

# ratio[k] = figure of row a / figure of row b in round k
function ratios(figures, a, b, ratio,    k) {
    for (k = 1; k <= rounds; k++) ratio[k] = figures[a, k] / figures[b, k]
    return median(ratio, rounds)
}

function printRow(label, row,    k, ms, kb) {
    for (k = 1; k <= count[row]; k++) { ms[k] = startMs[row, k]; kb[k] = peakKb[row, k] }
    printf "%-34s %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f\n", label,
        median(ms, count[row]), minimum(ms, count[row]), maximum(ms, count[row]),
        median(kb, count[row]) / 1024, minimum(kb, count[row]) / 1024, maximum(kb, count[row]) / 1024
}

function goal(label, value, limit) {
    printf "  %-44s %5.2f <= %.2f  %s\n", label, value, limit, value <= limit ? "met" : "NOT MET"
}

{
    k = ++count[$1]
    startMs[$1, k] = $2
    peakKb[$1, k] = $3
}

END {
    rounds = count["empty"]
    if (rounds == 0 || count["ledpanel"] != rounds || count["gnome"] != rounds) {
        print "bench: incomplete results" > "/dev/stderr"
        exit 1
    }
    printf "\n%d rounds, %d cores\n", rounds, cores
    printf "%-34s %26s   %26s\n", "", "start-up to first map (ms)", "peak resident VmHWM (MiB)"
    printf "%-34s %8s %8s %8s   %8s %8s %8s\n", "", "median", "min", "max", "median", "min", "max"
    printRow("empty Qt window (baseline)", "empty")
    printRow("LedPanel", "ledpanel")
    printRow("LedPanel, XDG_CURRENT_DESKTOP=GNOME", "gnome")

    ledStart = ratios(startMs, "ledpanel", "empty", r1)
    ledPeak = ratios(peakKb, "ledpanel", "empty", r2)
    gnomeStart = ratios(startMs, "gnome", "ledpanel", r3)
    gnomePeak = ratios(peakKb, "gnome", "ledpanel", r4)
    printf "\nmedian of per-round ratios          start-up   memory\n"
    printf "  LedPanel / empty window           %8.2f %8.2f\n", ledStart, ledPeak
    printf "  GNOME row / LedPanel              %8.2f %8.2f\n", gnomeStart, gnomePeak

    printf "\ngoals\n"
    goal("LedPanel / empty window, start-up", ledStart, 1.40)
    goal("LedPanel / empty window, peak memory", ledPeak, 1.15)
}

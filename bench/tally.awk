# The tally of `quarn LOG -t` in awk, for the benchmark and as a cross-check:
# the same per-area sums in first-seen order, in the dotted layout, with the
# totals block.
#
#   LC_ALL=C awk [-v area_list=LIST] -f bench/tally.awk LOG
#
# With an area list, as `quarn LOG -aLIST -t`: the first word of each line of
# LIST is an area, reported first in list order; an area it does not name
# enters only at a line with count 0, and only its counts from there on add.
#
# Written for any POSIX awk, mawk included. LC_ALL=C makes length() and
# substr() count bytes, as quarn does.
#
# It reads lines as awk does, so it agrees with quarn on logs of ordinary
# lines (LF or CR LF ends, shorter than 510 bytes, no NUL, no Ctrl-Z, no lone
# carriage return), whose count after the six-character prefix is a plain
# decimal number (awk would also take hex, exponents or "inf" there) within
# the range where doubles are exact.

function add_area(name) {
    sum[name] = 0
    order[++areas] = name
    if (length(name) > longest) longest = length(name)
}

BEGIN {
    phrase = "new messages in"
    if (area_list != "") {
        while ((getline line < area_list) > 0) {
            if (match(line, /[^\001-\040]+/)) {
                name = substr(line, RSTART, RLENGTH)
                if (!(name in sum)) add_area(name)
            }
        }
        close(area_list)
    }
}

(at = index($0, phrase)) > 0 {
    # The count: optional white space, sign and digits from the seventh
    # character on; awk's conversion stops at the first other character.
    count = substr($0, 7) + 0
    # One count per line is a signed 32-bit value: larger ones wrap.
    if (count >= 2147483648 || count < -2147483648) {
        count %= 4294967296
        if (count >= 2147483648) count -= 4294967296
        else if (count < -2147483648) count += 4294967296
    }
    # The name: from the second character after the phrase up to the first
    # byte of 0x20 or less; the CR of a CR LF line ends it too.
    name = substr($0, at + length(phrase) + 1)
    if (match(name, /[\001-\040]/)) name = substr(name, 1, RSTART - 1)
    if (!(name in sum)) {
        if (area_list != "" && count != 0) next
        add_area(name)
    }
    sum[name] += count
    total += count
}

# %d would clip at 32 bits in mawk; %.0f prints every exact integer.
function decimal(value) { return value == 0 ? "0" : sprintf("%.0f", value) }

END {
    width = longest + 2
    dots = "."
    while (length(dots) < width) dots = dots dots
    for (i = 1; i <= areas; i++) {
        name = order[i]
        printf "%s%s %s\n", name, substr(dots, 1, width - length(name)), decimal(sum[name])
    }
    printf "\nTotal %s messages in %d areas\n", decimal(total), areas
}

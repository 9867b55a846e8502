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
# It takes each line of awk apart by quarn's line rules: a carriage return
# is dropped and the byte after it kept whatever it is, a Ctrl-Z ends the
# line (and the log when it comes first in a line), a line of more than 510
# bytes arrives in pieces of 510, and a NUL hides the rest of its piece. So
# it agrees with quarn on logs whose counts after the six-character prefix
# are plain decimal numbers (awk would also take hex, exponents or "inf"
# there) within the range where doubles are exact. Lines that hold no
# carriage return but at their end, no Ctrl-Z and no NUL and are not too
# long take the quick way.
#
# mawk takes time that grows with the square of a line's length: cut lines
# of megabytes first with fold -b -w 522240 (1,024 pieces of 510 bytes),
# which keeps the pieces as they are where the long lines hold no carriage
# return or Ctrl-Z.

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

# One line as quarn reads it, from the start of a line of the log.
function read_pieces(text,    from, out, at, piece) {
    # A carriage return is dropped, and the byte after it is kept unseen.
    if (index(text, "\r")) {
        out = ""
        while ((at = index(text, "\r")) > 0) {
            out = out substr(text, 1, at - 1) substr(text, at + 1, 1)
            text = substr(text, at + 2)
        }
        text = out text
    }
    for (from = 1; from <= length(text); ) {
        piece = substr(text, from, 510)
        if (substr(piece, 1, 1) == "\032") exit
        if ((at = index(piece, "\032")) > 0) {
            piece = substr(piece, 1, at - 1)
            from += at
        } else {
            from += 510
        }
        if ((at = index(piece, "\0")) > 0) piece = substr(piece, 1, at - 1)
        tally(piece)
    }
}

{
    # A CR at the end stops the name as a blank would, and is no piece's byte.
    at = index($0, "\r")
    if (((at == 0 && length($0) <= 510) || (at == length($0) && at <= 511)) && \
        !index($0, "\032") && !index($0, "\0")) {
        tally($0)
    } else {
        read_pieces($0)
    }
}

function tally(line,    at, count, name) {
    if ((at = index(line, phrase)) == 0) return
    # The count: optional white space, sign and digits from the seventh
    # character on; awk's conversion stops at the first other character.
    count = substr(line, 7) + 0
    # One count per line is a signed 32-bit value: larger ones wrap.
    if (count >= 2147483648 || count < -2147483648) {
        count %= 4294967296
        if (count >= 2147483648) count -= 4294967296
        else if (count < -2147483648) count += 4294967296
    }
    # The name: from the second character after the phrase up to the first
    # byte of 0x20 or less; the CR of a CR LF line ends it too.
    name = substr(line, at + length(phrase) + 1)
    if (match(name, /[\001-\040]/)) name = substr(name, 1, RSTART - 1)
    if (!(name in sum)) {
        if (area_list != "" && count != 0) return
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

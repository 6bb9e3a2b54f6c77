#!/usr/bin/perl
# Canonical form of column values for tests/reliability/types.sh: reads "id<TAB>value"
# lines (value "~" is NULL; "ieee:M:E" is the number M * 2^E) as a database client
# printed them and writes them in one form per type family, so that equal values of
# different databases compare equal:
#
#   int, bit, year  the integer's decimal digits
#   dec             decimal text without trailing fraction zeros ("1.50" and "1.5" are one)
#   float           the IEEE single's bits (the value rounded to single precision)
#   double          the IEEE double's bits
#   hex, text       upper-case hex of the bytes; longer than 256 digits: length and MD5
#   date            YYYY-MM-DD
#   datetime        YYYY-MM-DD HH:MM:SS.ffffff (a bare date is midnight)
#   time            [-]H:MM:SS.ffffff (a duration)
#
# A value that does not parse is written as it is, prefixed with "?", so it can only
# compare equal to the same unparsed text.
use strict;
use warnings;
use Digest::MD5 qw(md5_hex);

my $family = shift @ARGV or die "usage: types_canon.pl FAMILY\n";

sub fraction {
    my ($digits) = @_;
    $digits = '' unless defined $digits;
    return substr($digits . '000000', 0, 6) if length($digits) <= 6;
    return $digits;
}

sub canonical {
    my ($v) = @_;
    return '~' if $v eq '~';
    if ($family eq 'int' || $family eq 'bit' || $family eq 'year') {
        return $v =~ /^-?\d+$/ ? ($v =~ s/^(-?)0+(?=\d)/$1/r) : "?$v";
    }
    if ($family eq 'dec') {
        return "?$v" unless $v =~ /^(-?)(\d+)(?:\.(\d+))?$/;
        my ($sign, $int, $frac) = ($1, $2, defined $3 ? $3 : '');
        $int =~ s/^0+(?=\d)//;
        $frac =~ s/0+$//;
        my $text = $frac eq '' ? $int : "$int.$frac";
        return $text eq '0' ? '0' : "$sign$text";
    }
    if ($family eq 'float' || $family eq 'double') {
        my $n;
        if ($v =~ /^ieee:(-?\d+):(-?\d+)$/) {
            $n = $1 * 2**$2;
        } else {
            return "?$v" unless $v =~ /^-?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/;
            $n = $v + 0;
        }
        return $family eq 'float' ? unpack('H8', pack('f>', $n)) : unpack('H16', pack('d>', $n));
    }
    if ($family eq 'hex' || $family eq 'text') {
        return "?$v" unless $v =~ /^[0-9A-Fa-f]*$/;
        $v = uc $v;
        return $v if length($v) <= 256;
        return sprintf('%d bytes md5 %s', length($v) / 2, md5_hex(pack('H*', $v)));
    }
    if ($family eq 'date') {
        return $v =~ /^\d{4}-\d\d-\d\d$/ ? $v : "?$v";
    }
    if ($family eq 'datetime') {
        # A date-time at midnight may be written as its bare date.
        return "$v 00:00:00.000000" if $v =~ /^\d{4}-\d\d-\d\d$/;
        return "?$v" unless $v =~ /^(\d{4}-\d\d-\d\d)[ T](\d\d):(\d\d):(\d\d)(?:\.(\d+))?$/;
        return "$1 $2:$3:$4." . fraction($5);
    }
    if ($family eq 'time') {
        return "?$v" unless $v =~ /^(-?)(\d+):(\d\d):(\d\d)(?:\.(\d+))?$/;
        return sprintf('%s%d:%s:%s.%s', $1, $2, $3, $4, fraction($5));
    }
    die "types_canon.pl: unknown family $family\n";
}

while (my $line = <STDIN>) {
    chomp $line;
    my ($id, $v) = split /\t/, $line, 2;
    $v = '' unless defined $v;
    print "$id\t", canonical($v), "\n";
}

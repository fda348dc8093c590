; The host file commands as a user sees them: DIR, TYPE, COPY, DELETE and the
; host shell.  The files are made through the shell, with fixed times.
!mkdir -p d/sub && printf 'hello\nworld\n' > d/a.txt && printf '1234567890' > d/b.bin
!touch -d '2024-03-05 13:07' d/b.bin d/sub && touch -d '2024-03-05 00:30' d/a.txt
dir d
ls d/*.txt
dir nosuch*
type d/a.txt
cat d/*.txt
type d/missing
copy d/a.txt d/sub
dir d/sub/
copy d/a.txt d/a.txt
copy d/none* d/sub
copy d/a.txt
delete d/sub/a.txt
delete d/sub/a.txt
rm d/sub
!echo hi
! echo hi
!exit 3
echo status %STATUS%

# ON conditions, SET ON with its default actions, SET NOON, -E, RETURN with
# a status, and inheritance.
if "%1" != "" goto %1
; without ON a failing command shows its line and status once; the file goes on
nosuchcommand
echo went on after the failure
; SET ON without actions: the first failure returns with its status
do test.do set_on_default
echo DO returned %STATUS%
; a failing ASSERT returns through the AFAIL slot; the caller's AFAIL action runs
set on
on afail echo the caller saw the assertion fail
on error ignore
do test.do set_on_assert
echo after the assertion: %STATUS%
; ON ERROR IGNORE goes on with the next line
nosuchcommand
echo ignored
; the status's own slot comes before ERROR
on unk echo unknown command handled
nosuchcommand
on unk
; the actions run before the next line, one after the other
on error echo first action; echo second action
nosuchcommand
echo next line
on error ignore
; conditions that are no status
on frobnicate echo x
on ok echo x
on
; SET NOON stops the dispatch
set noon
nosuchcommand
echo no action ran
; RETURN with a status makes the DO fail with that status
do test.do return_arg
echo %STATUS% %TSTATUS%
do test.do return_bad
echo %STATUS%
; -E sets ON for the file it starts
do -e test.do dash_e
echo -E returned %STATUS%
; SET ON takes INHERIT or NOINHERIT only
set on bogus
set on inherit extra
set noon extra
proceed extra
set on noinherit
; a DO started with SET ON INHERIT copies the caller's actions
set on
on unk echo the inherited action ran
set on inherit
do test.do inherit
set on noinherit
do test.do inherit
; SHOW ON lists the actions of every level from this one down
on afail echo afail action
on 5 echo stop code five
on cont echo control c
show on
exit 0
:set_on_default
set on
nosuchcommand
echo wrong: the file went on
:set_on_assert
set on
assert "a" == "b"
echo wrong: the file went on after the assertion
:return_arg
return SCPE_ARG
:return_bad
return 12x
:dash_e
nosuchcommand
echo wrong: -E did not stop the file
:inherit
nosuchcommand
echo the nested file went on

# Release builds get the hardening Debian builds its packages with: checked
# string and memory functions, stack protection, format-string errors, and
# relocations made read-only after start-up (full RELRO, every symbol bound
# at load). Executables are position-independent by the compiler's default.
set(offer_release "$<CONFIG:Release>")
add_compile_options("$<${offer_release}:-fstack-protector-strong;-Wformat;-Werror=format-security>")
add_compile_definitions("$<${offer_release}:_FORTIFY_SOURCE=2>")
add_link_options("$<${offer_release}:LINKER:-z,relro;LINKER:-z,now>")

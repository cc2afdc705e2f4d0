# The tests' own release key pair, made fresh for each build folder and never kept anywhere
# else: the test builds of the program carry its public half, and the tests sign the releases
# they serve with the private half.
#   NIMRA_TEST_RELEASE_KEY         the private key file (PEM, as `openssl genpkey` writes it)
#   NIMRA_TEST_RELEASE_PUBLIC_KEY  its public key, 64 hex digits
find_program(NIMRA_OPENSSL_PROGRAM openssl REQUIRED)
set(_key_dir ${PROJECT_BINARY_DIR}/test-release-key)
set(NIMRA_TEST_RELEASE_KEY ${_key_dir}/release.pem)
if(NOT EXISTS ${NIMRA_TEST_RELEASE_KEY})
  file(MAKE_DIRECTORY ${_key_dir})
  execute_process(COMMAND ${NIMRA_OPENSSL_PROGRAM} genpkey -algorithm ed25519 -out ${NIMRA_TEST_RELEASE_KEY}
                  RESULT_VARIABLE _rc ERROR_QUIET)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "openssl could not make the tests' release key")
  endif()
endif()
execute_process(COMMAND ${NIMRA_OPENSSL_PROGRAM} pkey -in ${NIMRA_TEST_RELEASE_KEY} -pubout -outform DER
                        -out ${_key_dir}/public.der
                RESULT_VARIABLE _rc ERROR_QUIET)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "openssl could not read the tests' release key")
endif()
# The DER form ends with the 32 bytes of the raw key.
file(READ ${_key_dir}/public.der _der HEX)
string(LENGTH "${_der}" _length)
math(EXPR _start "${_length} - 64")
string(SUBSTRING "${_der}" ${_start} 64 NIMRA_TEST_RELEASE_PUBLIC_KEY)

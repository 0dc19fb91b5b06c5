/* Generated from contract/kdauth.json by contract/generate.py: do not edit.
 *
 * The library's fixed last-error texts and its documents' members, for the
 * code that restates them: the tests, the inspector, the fuzz oracles and the
 * JNI glue. src/kdauth.cpp states them itself; kdauth.contract checks that the
 * two agree. */
#ifndef KDAUTH_CONTRACT_H
#define KDAUTH_CONTRACT_H

/* The last-error texts, by their stable code. */
#define KDAUTH_TEXT_MALFORMED_JWT "malformed jwt"
#define KDAUTH_TEXT_INVALID_PAYLOAD "invalid jwt base64url payload"
#define KDAUTH_TEXT_NOT_OBJECT "jwt payload is not json object"
#define KDAUTH_TEXT_INVALID_JWT "invalid jwt"
#define KDAUTH_TEXT_INVALID_BASE_URL "invalid auth_base_url"
#define KDAUTH_TEXT_INVALID_EMAIL "invalid email"
#define KDAUTH_TEXT_EMPTY_PASSWORD "empty password"

/* X(CODE, text, code, Java value) for every text, in order. */
#define KDAUTH_CONTRACT_ERRORS(X) \
  X(MALFORMED_JWT, "malformed jwt", "malformed_jwt", 1) \
  X(INVALID_PAYLOAD, "invalid jwt base64url payload", "invalid_payload", 2) \
  X(NOT_OBJECT, "jwt payload is not json object", "not_object", 3) \
  X(INVALID_JWT, "invalid jwt", "invalid_jwt", 4) \
  X(INVALID_BASE_URL, "invalid auth_base_url", "invalid_base_url", 5) \
  X(INVALID_EMAIL, "invalid email", "invalid_email", 6) \
  X(EMPTY_PASSWORD, "empty password", "empty_password", 7)
#define KDAUTH_CONTRACT_ERROR_COUNT 7
/* KdauthException.Code values of the Java API that are not a text's */
#define KDAUTH_CONTRACT_JAVA_NOT_BUILT 8
#define KDAUTH_CONTRACT_JAVA_UNKNOWN 9

/* X(TYPE, name) for each document's members, in order; TYPE is one of
 * STRING, INTEGER, BOOLEAN, STRINGS (an array of strings), NULLABLE_STRING.
 * The session policy's X also takes the guest policy's value, as JSON. */
#define KDAUTH_CONTRACT_CLAIMS_MEMBERS(X) \
  X(STRING, "sub") \
  X(STRING, "email") \
  X(STRING, "iss") \
  X(INTEGER, "exp") \
  X(INTEGER, "iat") \
  X(BOOLEAN, "isExpired") \
  X(BOOLEAN, "isAdmin") \
  X(BOOLEAN, "hasValidGuid") \
  X(STRINGS, "permissions")
#define KDAUTH_CONTRACT_CLAIMS_MEMBER_COUNT 9
#define KDAUTH_CONTRACT_POLICY_MEMBERS(X) \
  X(STRING, "mode", "\"guest\"") \
  X(BOOLEAN, "isSignedIn", "false") \
  X(BOOLEAN, "isAdmin", "false") \
  X(BOOLEAN, "canUseCloudLibrary", "false") \
  X(BOOLEAN, "canUseWishlist", "false") \
  X(BOOLEAN, "canImportLocalFiles", "true") \
  X(BOOLEAN, "canAddCustomFeeds", "true") \
  X(NULLABLE_STRING, "userId", "null") \
  X(NULLABLE_STRING, "email", "null") \
  X(NULLABLE_STRING, "userFeedBaseURL", "null") \
  X(NULLABLE_STRING, "playlistsApiURL", "null") \
  X(NULLABLE_STRING, "worldApiURL", "null") \
  X(NULLABLE_STRING, "searchApiURL", "null") \
  X(NULLABLE_STRING, "wishlistApiURL", "null")
#define KDAUTH_CONTRACT_POLICY_MEMBER_COUNT 14
#define KDAUTH_CONTRACT_LOGIN_MEMBERS(X) \
  X(STRING, "method") \
  X(STRING, "url") \
  X(STRING, "contentType") \
  X(STRING, "body")
#define KDAUTH_CONTRACT_LOGIN_MEMBER_COUNT 4

/* The guest policy's whole text and its length in bytes. */
#define KDAUTH_CONTRACT_GUEST_POLICY \
  "{\"mode\":\"guest\",\"isSignedIn\":false,\"isAdmin\":false,\"canUseCloudL" \
  "ibrary\":false,\"canUseWishlist\":false,\"canImportLocalFiles\":true," \
  "\"canAddCustomFeeds\":true,\"userId\":null,\"email\":null,\"userFeedBas" \
  "eURL\":null,\"playlistsApiURL\":null,\"worldApiURL\":null,\"searchApiU" \
  "RL\":null,\"wishlistApiURL\":null}"
#define KDAUTH_CONTRACT_GUEST_POLICY_LENGTH 287

/* X(key) for the keys kdauth_extract_token looks for, in order. */
#define KDAUTH_CONTRACT_EXTRACTION_KEYS(X) X("qd_token=") X("token=")

/* The JNI glue's constructor signatures: the texts packed in one byte[],
 * then the integers and the booleans in document order. */
#define KDAUTH_CONTRACT_CLAIMS_JNI_SIGNATURE "([BJJZZZ)V"
#define KDAUTH_CONTRACT_POLICY_JNI_SIGNATURE "([BZZZZZZ)V"
#define KDAUTH_CONTRACT_LOGIN_JNI_SIGNATURE "([B)V"

#endif /* KDAUTH_CONTRACT_H */

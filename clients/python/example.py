#!/usr/bin/env python3
"""What an application does with the library: find the token in the cookie
header it received, decide the session, and prepare a sign-in.

    LD_LIBRARY_PATH=build/default python3 clients/python/example.py ["Cookie: ..."]
"""
import json
import sys
import time

import kdauth

# payload: {"sub":"3f2b8c1e-6a4d-4e2f-9b7a-0c5d8e1f2a3b","email":"ada@example.com",
# "iss":"https://auth.tarnwave.example","iat":1766361600,"exp":4102444800,
# "permissions":["library","wishlist"]}
SAMPLE_TOKEN = (
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJzdWIiOiIzZjJiOGMxZS02YTRkLTRlMmYtOWI3YS0wYzVkOGUxZjJhM2IiLCJlbWFpbCI6ImFkYUBleGFtcGxl"
    "LmNvbSIsImlzcyI6Imh0dHBzOi8vYXV0aC50YXJud2F2ZS5leGFtcGxlIiwiaWF0IjoxNzY2MzYxNjAwLCJleHAi"
    "OjQxMDI0NDQ4MDAsInBlcm1pc3Npb25zIjpbImxpYnJhcnkiLCJ3aXNobGlzdCJdfQ."
    "c2FtcGxlLXNpZ25hdHVyZQ")


def main():
    cookie_header = sys.argv[1] if len(sys.argv) > 1 else f"theme=dark; qd_token={SAMPLE_TOKEN}"
    print(f"kdauth {kdauth.version()}, self-test {kdauth.selftest()}")

    token = kdauth.extract_token(cookie_header)
    policy = json.loads(kdauth.session_policy_json(token, int(time.time())))
    if policy["isSignedIn"]:
        print(f"signed in as {policy['email']} ({policy['userId']})")
        print(f"  user feed: {policy['userFeedBaseURL']}")
        print(f"  search:    {policy['searchApiURL']}")
        claims = json.loads(kdauth.parse_jwt_claims_json(token, int(time.time())))
        print(f"  permissions: {', '.join(claims['permissions']) or '(none)'}")
    else:
        print("guest: local files and custom feeds only")
        print("  sign in at", kdauth.build_web_login_url("https://auth.tarnwave.example",
                                                          "tarnwave://signed-in"))
    # A refused argument raises KdauthError with the library's message.
    try:
        kdauth.build_login_request_json("https://auth.tarnwave.example", "ada", "secret")
    except kdauth.KdauthError as e:
        print(f"login request refused: {e.message}")


if __name__ == "__main__":
    main()

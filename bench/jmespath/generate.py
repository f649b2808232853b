#!/usr/bin/env python3
"""Writes the benchmark document: 150,000 records with nested objects,
lists and numbers (about 20 MB of JSON), always the same for a given seed."""
import json
import random
import sys

def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 150000
    rnd = random.Random(20261215)
    colours = ["red", "green", "blue", "amber", "violet", "teal", "ochre"]
    cities = ["Oslo", "Lima", "Perth", "Quito", "Riga", "Turin", "Accra", "Hanoi"]
    records = []
    for i in range(count):
        records.append({
            "id": i,
            "name": "u%06d" % i,
            "age": rnd.randint(18, 90),
            "active": rnd.random() < 0.6,
            "tags": rnd.sample(colours, rnd.randint(0, 3)),
            "scores": [rnd.randint(0, 100) for _ in range(rnd.randint(1, 4))],
            "address": {
                "city": rnd.choice(cities),
                "geo": {"lat": round(rnd.uniform(-90, 90), 3)},
            },
        })
    json.dump({"count": count, "records": records}, sys.stdout, separators=(",", ":"))

if __name__ == "__main__":
    main()
